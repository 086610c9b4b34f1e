// The e-mail composer plug-in on the simulated device: availability, the URL path with values that
// try to add fields, every attachment form, and the composer sheet answered by the user. The message
// file a sent draft becomes is read back with GMime.
#include <gmime/gmime.h>

#include <filesystem>

#include "APPEmailComposerImpl.h"
#include "MailMessageFile.h"
#include "platform/Base64.h"
#include "platform/GLibPtr.h"
#include "platform/AppSandbox.h"
#include "services_fixture.h"

namespace {
using tsrtest::ServicesTest;

// The list inside a multi-part answer, or null when the answer has none.
Json parts(const tsrtest::ServiceAnswer& answer) { return answer.message.value("messages", Json()); }

// Each answer has two parts: whether the device can send mail, and whether an app for the given
// scheme is there.
TEST_F(ServicesTest, MailAvailability) {
    // installApp returns something that tests true only on failure, hence ASSERT_FALSE for a
    // successful installation.
    ASSERT_FALSE(device->installApp("googlegmail", true));
    struct Case {
        Json scheme;
        bool app;
    };
    // Null and the number 7 are treated like "mailto". The scheme may carry ":" or "://", so all
    // three spellings of googlegmail find the installed app. "my mail" is no valid scheme and
    // "ms-outlook" is not installed, so both give false.
    for (const Case& c : {Case{nullptr, true}, Case{"mailto", true}, Case{"googlegmail", true}, Case{"googlegmail:", true},
                          Case{"googlegmail://", true}, Case{"ms-outlook", false}, Case{"my mail", false}, Case{7, true}}) {
        auto answer = call("EmailComposer", "isAvailable", Json::array({c.scheme}));
        EXPECT_EQ(answer.status, TSRCommandStatus_OK);
        EXPECT_EQ(answer.message["TSRType"], "MultiPart");
        EXPECT_EQ(parts(answer), Json::array({true, c.app})) << c.scheme.dump();
    }
    // The profile is copied, changed and set again as a whole. Only the first part of the answer
    // turns false.
    device->setProfile([&] {
        auto p = device->profile();
        p.canSendMail = false;
        return p;
    }());
    EXPECT_EQ(parts(call("EmailComposer", "isAvailable", Json::array({nullptr}))), Json::array({false, true}));
    // Asking for availability must not open anything.
    EXPECT_TRUE(eventsNamed("openExternal").empty());
}

TEST_F(ServicesTest, MailURLPathKeepsEveryValueInItsField) {
    ASSERT_FALSE(device->installApp("x", true));
    struct Case {
        Json draft;
        std::string url;
    };
    const std::vector<Case> cases = {
        {{{"app", "x"}, {"to", {"a", "b"}}, {"subject", "Hi there"}}, "x://?to=a,b&subject=Hi%20there"},
        {{{"app", "x://"}}, "x://"},
        {{{"app", "x"}, {"to", Json::array()}, {"subject", ""}, {"body", "Line 1\nLine 2"}}, "x://?body=Line%201%0ALine%202"},
        {{{"app", "x"}, {"cc", {"c@d.e"}}, {"bcc", {"f@g.h"}}}, "x://?cc=c@d.e&bcc=f@g.h"},
        // Values that would start fields of their own stay values.
        {{{"app", "x"}, {"to", {"a@b.c&bcc=spy@evil.example", "d?e#f"}}, {"subject", "50% off & more=yes?"},
          {"body", "x&body=replaced#frag"}},
         "x://?to=a@b.c%26bcc%3Dspy@evil.example,d%3Fe%23f&subject=50%25%20off%20%26%20more%3Dyes%3F"
         "&body=x%26body%3Dreplaced%23frag"},
    };
    for (const auto& c : cases) {
        // Events of the previous draft are dropped, so that each draft has to produce exactly one
        // of its own.
        events.clear();
        auto answer = call("EmailComposer", "open", {c.draft});
        EXPECT_EQ(answer.status, -1) << c.draft.dump();  // the URL path answers nothing
        auto opened = eventsNamed("openExternal");
        ASSERT_EQ(opened.size(), 1u) << c.draft.dump();
        EXPECT_EQ(opened[0]["url"], c.url);
    }
    events.clear();
    // Attachments cannot travel in the address. They are dropped with a log line, and the app is
    // opened all the same.
    call("EmailComposer", "open", {{{"app", "x"}, {"attachments", {"file:///etc/hostname"}}}});
    EXPECT_TRUE(log.contains("The 'mailto' URI Scheme (RFC 2368) does not support attachments."));
    EXPECT_EQ(eventsNamed("openExternal").at(0)["url"], "x://");
    // An app nobody installed: nothing opens, and no answer either.
    events.clear();
    call("EmailComposer", "open", {{{"app", "ms-outlook"}, {"to", {"a"}}}});
    EXPECT_TRUE(eventsNamed("openExternal").empty());
    EXPECT_TRUE(log.contains("No application opens the mail draft ms-outlook://?to=a"));
}

// Adds an implementation object of its own, so that attachment addresses can be resolved directly
// without opening a composer. It still needs the fixture, whose bundle and container folders the
// addresses refer to.
class MailAttachmentsTest : public ServicesTest {
protected:
    std::string data(const std::string& uri) { return impl.getDataForAttachmentPath(uri).value_or("<none>"); }
    APPEmailComposerImpl impl;
};

TEST_F(MailAttachmentsTest, EveryForm) {
    // Done before the first read, because the test expects the sandbox message in its own log at
    // the end.
    platform::AppSandbox::resetLoggedFeatures();
    // A folder that is neither bundle nor container, so a file that exists in it still must not be
    // read.
    tsrtest::TempDir outside;
    outside.write("report.txt", "outside the bundle");
    bundleDir.write("www/img/a.png", "web asset");
    bundleDir.write("AppIcon60x60@3x.png", "the icon");
    bundleDir.write("logo@2x.png", "the logo");
    bundleDir.write("secret.txt", "bundle, not www");
    const std::string absolute = outside.path() + "/report.txt";
    // Absolute paths reach what the app may read: its data container, not the rest of the disk.
    const std::string kept = containerDir.path() + "/Documents/kept.txt";
    tsrtest::writeFile(kept, "in the container");
    struct Case {
        std::string uri;
        std::string data;
        std::string name;
        std::string type;
    };
    const std::vector<Case> cases = {
        {"file://" + kept, "in the container", "kept.txt", "text/plain"},
        {"file://" + absolute, "<none>", "report.txt", "text/plain"},
        {"file://img/a.png", "web asset", "a.png", "image/png"},
        {"res://icon", "the icon", "icon", "application/octet-stream"},
        {"res://logo.png", "the logo", "logo.png", "image/png"},
        {"base64:report.pdf//" + platform::base64Encode(std::vector<uint8_t>{'%', 'P', 'D', 'F'}), "%PDF", "report.pdf",
         "application/pdf"},
        {"BASE64:x.txt//aGk=", "<none>", "aGk=", "application/octet-stream"},  // only "base64:" is inline data
        {kept, "in the container", "kept.txt", "text/plain"},
        {absolute, "<none>", "report.txt", "text/plain"},
        {"app://anything", "<none>", "anything", "application/octet-stream"},
        {"file://img/data.zzqqunknown", "<none>", "data.zzqqunknown", "application/octet-stream"},
        // Neither bundle form climbs out of the bundle; www/../secret.txt is still inside it.
        {"file://../secret.txt", "bundle, not www", "secret.txt", "text/plain"},
        {"file://../../" + std::filesystem::path(outside.path()).filename().string() + "/report.txt", "<none>", "report.txt",
         "text/plain"},
        {"file://../../../../../../../../etc/hostname", "<none>", "hostname", "application/octet-stream"},
        {"res://../../etc/passwd", "<none>", "passwd", "application/octet-stream"},
        {"base64:bad.bin//not base64!", "<none>", "bad.bin", "application/octet-stream"},
        {"base64:empty.txt//", "", "empty.txt", "text/plain"},
        {"base64:x", "<none>", "x", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(data(c.uri), c.data) << c.uri;
        const std::string name = APPEmailComposerImpl::getBasenameFromAttachmentPath(c.uri);
        EXPECT_EQ(name, c.name) << c.uri;
        // The type depends on the text after the last dot: "report.txt" gives "txt". A name
        // without a dot passes an empty extension and gets application/octet-stream.
        const size_t dot = name.rfind('.');
        EXPECT_EQ(APPEmailComposerImpl::getMimeTypeFromFileExtension(dot == std::string::npos ? "" : name.substr(dot + 1)),
                  c.type)
            << c.uri;
    }
    // The three messages belong to three separate refusals: a relative path that leaves the
    // bundle, an absolute path outside what the app may read, and inline data that does not
    // decode.
    EXPECT_TRUE(log.contains("Attachment outside the app bundle refused: file://../../"));
    EXPECT_TRUE(log.contains("App sandbox: the e-mail composer may not read "));
    EXPECT_TRUE(log.contains("Invalid base64 data in attachment bad.bin"));
}

// The open action stays unanswered while the sheet is up. The device event shows what the sheet
// was filled with, and a tap on one of its buttons brings the single answer.
TEST_F(ServicesTest, ComposerShowsTheDraftAndAnswersWhenTheUserIsDone) {
    bundleDir.write("www/notes.txt", "some notes");
    const Json draft = {{"app", "mailto"},
                        {"to", {"ann@example.com", "bob@example.com"}},
                        {"cc", {"cy@example.com"}},
                        {"subject", "Report"},
                        {"body", "<b>Hello</b>"},
                        {"isHtml", true},
                        {"attachments", {"file://notes.txt", "file://missing.txt", "base64:r.pdf//JVBERg=="}}};
    // run is used instead of call, because the id is needed later, when the answer arrives.
    const std::string id = run("EmailComposer", "open", {draft});
    EXPECT_TRUE(answersFor(id).empty());  // not until the user is done
    auto shown = eventsNamed("mailComposer");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["to"], Json({"ann@example.com", "bob@example.com"}));
    EXPECT_EQ(shown[0]["cc"], Json({"cy@example.com"}));
    // Unlike in the URL path, a field the draft lacks is not left out: it is shown as an empty
    // list.
    EXPECT_EQ(shown[0]["bcc"], Json::array());
    EXPECT_EQ(shown[0]["subject"], "Report");
    EXPECT_EQ(shown[0]["isHtml"], true);
    ASSERT_EQ(shown[0]["attachments"].size(), 2u);  // the missing file is left out
    // Size and digest belong to the text written to notes.txt above, "some notes", which has 10
    // bytes. Whoever changes that text has to change both values.
    EXPECT_EQ(shown[0]["attachments"][0],
              (Json{{"name", "notes.txt"},
                    {"type", "text/plain"},
                    {"size", 10},
                    {"sha256", "237bac67a518e2dfc901ecbf060f59cde465d4644cf9d0783a877a321f9bbcb3"}}));
    EXPECT_EQ(shown[0]["attachments"][1]["name"], "r.pdf");
    EXPECT_EQ(shown[0]["attachments"][1]["type"], "application/pdf");
    // JVBERg== is eight characters with two of padding, so it decodes to four bytes, "%PDF".
    EXPECT_EQ(shown[0]["attachments"][1]["size"], 4);
    EXPECT_TRUE(log.contains("File not found: file://missing.txt"));

    // The sheet offers Send and Cancel; Done belongs to the browser and is not taken here.
    EXPECT_FALSE(device->offerTap({{"op", "tap"}, {"button", "Done"}}));
    EXPECT_TRUE(device->offerTap({{"op", "tap"}, {"button", "Send"}}));
    // The tap only starts the closing. The answer is there once pending work has run.
    platform::runUntilIdle();
    auto answers = answersFor(id);
    // Exactly one answer, with status OK and no message.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, TSRCommandStatus_OK);
    EXPECT_EQ(answers[0].message, nullptr);
    EXPECT_FALSE(device->offerTap({{"op", "tap"}, {"button", "Cancel"}}));  // gone

    // Cancelled the same way; a draft that names no app uses the composer too.
    const std::string cancelled = run("EmailComposer", "open", {{{"subject", "x"}}});
    EXPECT_TRUE(device->offerTap({{"op", "tap"}, {"button", "Cancel"}}));
    platform::runUntilIdle();
    EXPECT_EQ(answersFor(cancelled).size(), 1u);
}

// Without a mail account no sheet appears and no tap can follow, so the callback must be answered
// at once or the page would wait forever. The app name is accepted with its colon, "mailto:", as
// well.
TEST_F(ServicesTest, ComposerWithoutMailAccountAnswersAtOnce) {
    auto profile = device->profile();
    profile.canSendMail = false;
    device->setProfile(profile);
    auto answer = call("EmailComposer", "open", {{{"app", "mailto:"}, {"subject", "x"}}});
    EXPECT_EQ(answer.status, TSRCommandStatus_OK);
    EXPECT_TRUE(eventsNamed("mailComposer").empty());
    // Not an object at all: an empty draft.
    profile.canSendMail = true;
    // The profile is a copy, so the change reaches the device only through this call.
    device->setProfile(profile);
    // Only the sheet is checked: it opens once, and is left open when the test ends.
    run("EmailComposer", "open", {"nonsense"});
    EXPECT_EQ(eventsNamed("mailComposer").size(), 1u);
}

// Uses plain TEST, since writing the file needs no device or view controller. The draft is written
// and then read back by GMime's own parser, so the checks concern the message and not the exact
// bytes of the file.
TEST(MailMessageFile, ParsesBackWithAttachments) {
    tsrtest::TempDir folder;
    platform::MailDraft draft;
    // One address with a display name and one without; both must come back in the same order.
    draft.to = {"Ann Example <ann@example.com>", "bob@example.com"};
    draft.cc = {"cy@example.com"};
    // An entry that is no address must not stop the rest: it is logged and skipped, and the file
    // is still written. As it is the only one, the bcc list read back is empty.
    draft.bcc = {"not an address at all"};
    // Letters outside ASCII have to be encoded in a mail header, so this checks that the subject
    // survives encoding and decoding.
    draft.subject = "Grüße & more";
    draft.body = "<p>Hello</p>";
    draft.isHtml = true;
    std::string binary;
    // Every byte value once, including zero and the line endings, so that any handling of the
    // attachment as text would show up as a difference.
    for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
    draft.attachments = {{"report.pdf", "application/pdf", "%PDF-1.4"}, {"bytes.bin", "application/octet-stream", binary}};
    tsrtest::LogCapture log;
    // The test does not create the Mail folder itself, so the writer has to cope with a folder
    // that is not there yet.
    auto path = writeMailMessageFile(draft, folder.path() + "/Mail");
    ASSERT_TRUE(path);
    EXPECT_EQ(std::filesystem::path(*path).extension(), ".eml");

    using platform::GObjectPtr;
    // Stream, parser and message are owned here and released at the end of the test. The address
    // lists and parts taken from the message below are borrowed from it and must not be freed.
    GObjectPtr<GMimeStream> stream(g_mime_stream_file_open(path->c_str(), "r", nullptr));
    ASSERT_TRUE(stream);
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    ASSERT_TRUE(message);
    EXPECT_STREQ(g_mime_message_get_subject(message.get()), "Grüße & more");
    // This string is newly allocated by GMime, so it needs an owner that frees it, as does the
    // body text below.
    platform::GCharPtr to(internet_address_list_to_string(g_mime_message_get_to(message.get()), nullptr, FALSE));
    EXPECT_STREQ(to.get(), "Ann Example <ann@example.com>, bob@example.com");
    EXPECT_EQ(internet_address_list_length(g_mime_message_get_cc(message.get())), 1);
    EXPECT_EQ(internet_address_list_length(g_mime_message_get_bcc(message.get())), 0);
    EXPECT_TRUE(log.contains("Not an e-mail address, left out of the message: not an address at all"));
    // Some mail programs take this header as a sign to open the message as a draft that can still
    // be edited.
    EXPECT_STREQ(g_mime_object_get_header(GMIME_OBJECT(message.get()), "X-Unsent"), "1");

    GMimeObject* top = g_mime_message_get_mime_part(message.get());
    ASSERT_TRUE(GMIME_IS_MULTIPART(top));
    GMimeMultipart* mixed = GMIME_MULTIPART(top);
    // One body and two attachments make three parts. The count is asserted because the parts are
    // fetched by index afterwards.
    ASSERT_EQ(g_mime_multipart_get_count(mixed), 3);
    GMimeObject* body = g_mime_multipart_get_part(mixed, 0);
    ASSERT_TRUE(GMIME_IS_TEXT_PART(body));
    // The subtype follows isHtml, which the draft sets to true.
    EXPECT_TRUE(g_mime_content_type_is_type(g_mime_object_get_content_type(body), "text", "html"));
    platform::GCharPtr text(g_mime_text_part_get_text(GMIME_TEXT_PART(body)));
    EXPECT_STREQ(text.get(), "<p>Hello</p>");
    const std::vector<std::pair<std::string, std::string>> expected = {{"report.pdf", "%PDF-1.4"}, {"bytes.bin", binary}};
    for (int i = 0; i < 2; ++i) {
        // Part 0 is the body, so attachment i is part i + 1, in the order of the draft.
        GMimePart* part = GMIME_PART(g_mime_multipart_get_part(mixed, i + 1));
        EXPECT_EQ(g_mime_part_get_filename(part), expected[i].first);
        EXPECT_TRUE(g_mime_part_is_attachment(part));
        // Base64 is expected for both, even for the first, which is plain ASCII text.
        EXPECT_EQ(g_mime_part_get_content_encoding(part), GMIME_CONTENT_ENCODING_BASE64);
        GObjectPtr<GMimeStream> decoded(g_mime_stream_mem_new());
        // Writing the content through the data wrapper undoes the base64 encoding, so the memory
        // stream holds the original bytes.
        g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(part), decoded.get());
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(decoded.get()));
        // The length is passed explicitly, because bytes.bin begins with a zero byte at which a C
        // string would end. The byte array belongs to the stream, so it is copied while the stream
        // is alive.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data), bytes->len), expected[i].second);
    }
    EXPECT_TRUE(g_mime_content_type_is_type(g_mime_object_get_content_type(GMIME_OBJECT(g_mime_multipart_get_part(mixed, 1))),
                                            "application", "pdf"));
}

}  // namespace
