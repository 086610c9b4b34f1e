// The app sandbox: the path policy (container read/write, bundle read only, nothing else, links
// judged by where they point), its one log line per feature, and the kernel confinement of a
// worker thread.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TestSupport.h"
#include "platform/AppContainer.h"
#include "platform/AppSandbox.h"
#include "platform/Bundle.h"
#include "platform/Landlock.h"
#include "platform/WorkerConfinement.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Points the process-wide container root and main bundle at temporary folders for each test. A
// third folder stands for the rest of the user's files.
class AppSandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old values are kept before anything is replaced, because TearDown has to put them
        // back for later tests in the same process.
        previousRoot = AppContainer::root();
        previousBundle = Bundle::mainBundle();
        bundle.write("www/index.html", "start");
        Bundle::setMainBundle(Bundle::bundleWithPath(bundle.path()));
        AppContainer::setRoot(container.path());
        outside.write("secret.txt", "the user's key");
        container.write("Documents/mine.txt", "the app's own");
        AppSandbox::resetLoggedFeatures();
    }
    // Switches the sandbox on again, since some tests end with it off. It runs before the
    // temporary folders are removed, so the root never names a deleted folder.
    void TearDown() override {
        AppSandbox::setEnabled(true);
        AppSandbox::resetLoggedFeatures();
        Bundle::setMainBundle(previousBundle);
        AppContainer::setRoot(previousRoot);
    }
    std::string in(const std::string& relative) const { return container.path() + "/" + relative; }

    tsrtest::LogCapture log;
    tsrtest::TempDir bundle, container, outside;
    std::string previousRoot;
    std::shared_ptr<Bundle> previousBundle;
};

TEST_F(AppSandboxTest, ContainerIsReadWriteBundleReadOnlyEverythingElseRefused) {
    fs::create_symlink(outside.path() + "/secret.txt", in("Documents/link-out"));
    // The target does not exist, so a check that looks only at existing files would take this for
    // a new file in the container.
    fs::create_symlink(outside.path() + "/not-yet", in("Documents/dangling-out"));
    fs::create_symlink(in("Documents/mine.txt"), in("Documents/link-in"));
    // The two links name each other, so following them never reaches a file; such a path has to be
    // refused.
    fs::create_symlink("loop-b", in("Documents/loop-a"));
    fs::create_symlink("loop-a", in("Documents/loop-b"));
    struct Case {
        std::string path;
        bool read, write, readOnly;
    };
    // The "-sibling" path begins with the same text as the container but is not beneath it, so
    // comparing bare prefixes is not enough. The path with dot segments goes up from Documents to
    // the container, then to the temporary folder both share, and down into the outside folder.
    const std::vector<Case> cases = {
        {in("Documents/mine.txt"), true, true, false},
        {in("Documents/new/deeper.txt"), true, true, false},  // not there yet: may be created
        {container.path(), true, true, false},
        {in("Documents/link-in"), true, true, false},
        {bundle.path() + "/www/index.html", true, false, true},
        {bundle.path(), true, false, true},
        {outside.path() + "/secret.txt", false, false, false},
        {in("Documents/link-out"), false, false, false},
        {in("Documents/dangling-out"), false, false, false},  // creating it would land outside
        {in("Documents/../../" + fs::path(outside.path()).filename().string() + "/secret.txt"), false, false, false},
        {container.path() + "-sibling/x", false, false, false},
        {in("Documents/loop-a"), false, false, false},
        {"/etc/passwd", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(static_cast<bool>(AppSandbox::mayRead(c.path, "a test")), c.read);
        auto write = AppSandbox::mayWrite(c.path, "a test");
        EXPECT_EQ(static_cast<bool>(write), c.write);
        // The read-only mark sets the bundle apart from places that are refused altogether, and
        // callers can choose a different error by it. A reason is present exactly when writing is
        // refused.
        EXPECT_EQ(write.readOnly, c.readOnly);
        EXPECT_EQ(write.reason.empty(), c.write);
    }
}

TEST_F(AppSandboxTest, CanonicalPathFollowsLinksAlsoWhereTheTailDoesNotExist) {
    fs::create_directories(in("Documents/real"));
    fs::create_symlink(in("Documents/real"), in("Documents/alias"));
    // Expected values start from a canonical path too, since the temporary folder may itself lie
    // behind a link.
    const std::string real = *AppSandbox::canonicalPath(in("Documents/real"));
    // The existing part is resolved through the link and the missing "new.txt" is appended
    // unchanged.
    EXPECT_EQ(AppSandbox::canonicalPath(in("Documents/alias/new.txt")), real + "/new.txt");
    // Going up from the alias means going up from its target, Documents/real, which leads back to
    // Documents.
    EXPECT_EQ(AppSandbox::canonicalPath(in("Documents/./alias/../mine.txt")), *AppSandbox::canonicalPath(in("Documents")) + "/mine.txt");
    EXPECT_EQ(AppSandbox::canonicalPath("/"), "/");
    // The explicit length keeps the zero byte inside the string. System calls would stop reading
    // at "/a", so such a path gets no canonical form.
    EXPECT_FALSE(AppSandbox::canonicalPath(std::string("/a\0b", 4)));
}

TEST_F(AppSandboxTest, LogsTheFirstRefusalOfEachFeatureOnceAndNothingWhenOff) {
    const std::string secret = outside.path() + "/secret.txt";
    AppSandbox::mayRead(secret, "the file plug-in");
    AppSandbox::mayWrite(secret, "the file plug-in");
    AppSandbox::mayRead(secret, "the app scheme handler");
    AppSandbox::mayRead(in("Documents/mine.txt"), "the HTTP plug-in");
    // Four calls give two lines: the plug-in's write is its second refusal and stays quiet, and
    // the last call is allowed.
    EXPECT_EQ(log.count("App sandbox: "), 2u);
    EXPECT_EQ(log.count("App sandbox: the file plug-in may not read " + secret), 1u);
    EXPECT_EQ(log.count("App sandbox: the app scheme handler may not read"), 1u);

    AppSandbox::setEnabled(false);
    log.clear();
    // The reset makes each feature due for a line again, so silence below proves that nothing is
    // logged while the sandbox is off.
    AppSandbox::resetLoggedFeatures();
    EXPECT_TRUE(AppSandbox::mayRead(secret, "the file plug-in"));
    // With the sandbox off, even the bundle counts as writable.
    EXPECT_TRUE(AppSandbox::mayWrite(bundle.path() + "/www/index.html", "the file plug-in"));
    EXPECT_EQ(log.count("App sandbox"), 0u);
}

// Opening for a read judges the file that was opened: swapping the path for a link afterwards
// does not change what is read, and a refusal leaves nothing open.
TEST_F(AppSandboxTest, OpenForReadJudgesTheOpenedFileAndKeepsReadingIt) {
    // Reads through the descriptor, not the path, and from offset 0 without moving the file
    // position. A failed read gives an empty string.
    auto contentOf = [](const UniqueFd& fd) {
        char buffer[64] = {};
        ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, 0);
        return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    };
    const std::string secret = outside.path() + "/secret.txt";
    fs::create_symlink(secret, in("Documents/link-out"));
    fs::create_symlink(in("Documents/mine.txt"), in("Documents/link-in"));
    // Relative links and dot segments, which a file beneath the container root is opened through
    // directly: staying inside is allowed, climbing out is judged by where it lands.
    fs::create_symlink("mine.txt", in("Documents/rel-in"));
    // The way from Documents to the outside folder, for example "../../b" when the container is
    // /tmp/a and the other folder is /tmp/b. It serves both as a link target and as part of a
    // plain path.
    const std::string climbs = fs::relative(outside.path(), in("Documents")).string();
    fs::create_symlink(climbs + "/secret.txt", in("Documents/rel-out"));
    // A link from the container into the bundle is fine for reading, since the bundle may be read
    // as well.
    fs::create_symlink(bundle.path() + "/www", in("Documents/web"));
    struct Case {
        std::string path;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {in("Documents/mine.txt"), true},       {in("Documents/link-in"), true},
        {bundle.path() + "/www/index.html", true}, {secret, false},
        {in("Documents/link-out"), false},      {in("Documents/missing.txt"), true},
        {std::string("/a\0b", 4), false},      {in("Documents/rel-in"), true},
        {in("Documents/rel-out"), false},       {in("Documents/../Documents/mine.txt"), true},
        {in("Documents/" + climbs + "/secret.txt"), false}, {in("Documents/web/index.html"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto opened = AppSandbox::openForRead(c.path, "a test");
        EXPECT_EQ(static_cast<bool>(opened.decision), c.allowed);
        // Permission and success are separate: "missing.txt" lies inside the container and is
        // allowed, yet there is nothing to open. A refused path must never come with a descriptor.
        EXPECT_EQ(static_cast<bool>(opened.fd), c.allowed && fs::exists(c.path));
    }
    // The rows share one feature name, so one line remains, and it names the first refused path in
    // the table.
    EXPECT_EQ(log.count("App sandbox: a test may not read " + secret), 1u);

    auto opened = AppSandbox::openForRead(in("Documents/mine.txt"), "a test");
    ASSERT_TRUE(opened.fd);
    // The name now leads to the secret, but the descriptor stays tied to the file it was opened
    // on. Opening by name again after the check would read the wrong file.
    fs::rename(in("Documents/mine.txt"), in("Documents/was-mine.txt"));
    fs::create_symlink(secret, in("Documents/mine.txt"));
    EXPECT_EQ(contentOf(opened.fd), "the app's own");

    AppSandbox::setEnabled(false);
    // With the sandbox off, the same call still opens the file and returns a granting decision.
    auto unchecked = AppSandbox::openForRead(secret, "a test");
    EXPECT_TRUE(unchecked.decision);
    EXPECT_EQ(contentOf(unchecked.fd), "the user's key");
}

// Inspects the list of rules without confining any thread, so made-up folder names are enough.
TEST_F(AppSandboxTest, WorkerRulesReachContainerBundleAndSystemButNotTheHome) {
    auto rules = WorkerConfinement::rulesFor("/c", "/b");
    // Finds a rule by its exact path. A missing rule gives no value, which fails the comparisons
    // below.
    auto rightsOf = [&](const std::string& path) -> std::optional<LandlockRuleset::Rights> {
        for (const auto& rule : rules)
            if (rule.path == path) return rule.rights;
        return std::nullopt;
    };
    EXPECT_EQ(rightsOf("/c"), LandlockRuleset::Rights::ReadWrite);
    EXPECT_EQ(rightsOf("/b"), LandlockRuleset::Rights::ReadOnly);
    EXPECT_EQ(rightsOf("/usr"), LandlockRuleset::Rights::ReadOnly);
    EXPECT_EQ(rightsOf("/dev"), LandlockRuleset::Rights::Devices);
    // HOME may be unset, and then there is nothing to compare.
    if (const char* home = getenv("HOME")) {
        for (const auto& rule : rules) EXPECT_NE(rule.path, std::string(home));
    }
}

// Landlock binds only the thread that restricts itself: the test confines a thread of its own.
TEST_F(AppSandboxTest, ConfinedThreadReachesOnlyItsFoldersWhileOtherThreadsStayFree) {
    if (LandlockRuleset::abiVersion() == 0) GTEST_SKIP() << "this kernel offers no Landlock";
    // Only two folders are granted, not even the system ones, so the thread must do nothing but
    // open files once it is confined.
    LandlockRuleset ruleset({{container.path(), LandlockRuleset::Rights::ReadWrite},
                             {bundle.path(), LandlockRuleset::Rights::ReadOnly}});
    ASSERT_TRUE(ruleset.valid()) << ruleset.error();
    // The thread fills in these variables and the test reads them after the join, so they need no
    // lock. The checks stay outside the thread.
    std::optional<std::string> failure;
    int outsideRead = 0, outsideErrno = 0, insideRead = 0, insideWrite = 0, bundleWrite = 0, bundleRead = 0;
    std::thread confined([&] {
        // The restriction cannot be lifted again, which is why it must not run on the test's own
        // thread.
        failure = ruleset.restrictThisThread();
        if (failure) return;
        auto opens = [](const std::string& path, int flags) {
            // The mode matters only when O_CREAT makes a new file.
            int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
            return fd >= 0 ? 1 : 0;
        };
        outsideRead = opens(outside.path() + "/secret.txt", O_RDONLY);
        // Has to be read before the next open can change it. A refused open skips the close, so
        // the value is still that of the open itself.
        outsideErrno = errno;
        insideRead = opens(in("Documents/mine.txt"), O_RDONLY);
        insideWrite = opens(in("Documents/new.txt"), O_WRONLY | O_CREAT);
        bundleRead = opens(bundle.path() + "/www/index.html", O_RDONLY);
        bundleWrite = opens(bundle.path() + "/www/new.txt", O_WRONLY | O_CREAT);
    });
    confined.join();
    // Comes before the results are judged: had the restriction failed, they would all still be 0
    // and say nothing about access.
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(outsideRead, 0);
    // Landlock refuses with EACCES; a missing file would have given ENOENT, so this shows that the
    // rule stopped the open.
    EXPECT_EQ(outsideErrno, EACCES);
    EXPECT_EQ(insideRead, 1);
    EXPECT_EQ(insideWrite, 1);
    EXPECT_EQ(bundleRead, 1);
    EXPECT_EQ(bundleWrite, 0);
    // This thread was never confined.
    std::ifstream free(outside.path() + "/secret.txt");
    // The same file that was refused in the confined thread still opens here.
    EXPECT_TRUE(free.good());
}

}  // namespace
