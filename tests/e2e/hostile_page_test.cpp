// A hostile page: ten thousand malformed or oversized script messages of every kind (wrong types,
// huge strings, deep nesting, lone UTF-16 surrogates, bad base64, 10 MB entries) interleaved with
// valid commands. The shell stays up, answers every valid command, and its memory comes back to
// where it was before the storm.
#include <gtest/gtest.h>

#include <cstdio>

#include "RunnerProcess.h"
#include "TestApp.h"

using e2e::RunnerProcess;
using e2e::TestApp;
using e2e::script;

namespace {

// hostile(i) depends only on the index, so each run sends the same sequence. Indexes ending in 999
// carry about 10 MB: 999 goes to Greeter and 1999 to a service that does not exist. The others
// cycle through 14 kinds, and of the nested ones i = 8 is 100000 levels deep while i = 22 is 500.
// valid(i) accepts one greeting with its own number; a repeated or mismatched one counts as wrong.
// Messages go out in slices of 250, with a timer between them so that answers can come in.
const char* kStorm = R"html(<script>
var post = function (body) {
  try { window.webkit.messageHandlers.tessaro.postMessage(body); } catch (e) { window.refused++; }
};
window.refused = 0;
function deep(n) { var top = [], at = top; for (var k = 0; k < n; k++) { var next = []; at.push(next); at = next; } return top; }
var tenMB = 10 * 1024 * 1024;
function hostile(i) {
  if (i % 1000 === 999) {
    return (i / 1000) % 2 < 1
      ? ['Ten' + i, 'Greeter', 'greet', ['w'.repeat(tenMB)], 'extra']
      : ['Ten' + i, 'NoSuchService', 'x', [{TSRType: 'ArrayBuffer', data: 'A'.repeat(tenMB - 4) + 'A!A='}]];
  }
  switch (i % 14) {
    case 0: return 42;
    case 1: return 'not a command ' + i;
    case 2: return {callbackId: 'Obj' + i, service: 'Greeter', action: 'greet'};
    case 3: return null;
    case 4: return ['Bad' + i, 7, 'greet', []];
    case 5: return ['Bad' + i, 'Greeter', null, []];
    case 6: return ['Bad' + i, 'Greeter', 'greet', 'not an array'];
    case 7: return ["bad'id\\" + i, 'Greeter', 'greet', ['\ud800', '\udc00x\ud800y']];
    case 8: return ['Deep' + i, 'Greeter', 'greet', deep(i % 28 === 8 ? 100000 : 500)];
    case 9: return ['B64' + i, 'Greeter', 'greet', [{TSRType: 'ArrayBuffer', data: '!!!!'}, {TSRType: 'ArrayBuffer', data: 'QQ='}, {TSRType: 'ArrayBuffer', data: 5}]];
    case 10: return ['Huge' + i, 'NoSuchService', 'x', ['z'.repeat(200000)]];
    case 11: return ['Extra' + i, 'Greeter', 'greet', [], 'fifth', 6];
    case 12: return [];
    case 13: return ['\ud800' + i, '\udfff', 'greet\ud800', [{'\ud800': '\udc00'}]];
  }
}
window.answers = {};
window.answered = 0;
window.wrong = 0;
function valid(i, done) {
  tessaro.exec(function (g) {
    if (g !== 'Hello, ' + i + '!' || answers[i]) { wrong++; log('wrong answer for ' + i); return; }
    answers[i] = true;
    answered++;
    done();
  }, function (e) { wrong++; log('failed ' + i + ': ' + e); }, 'Greeter', 'greet', [String(i)]);
}
// Runs `count` hostile messages, one valid command after every `every` of them, in slices so
// that the page stays responsive; logs when every valid command has been answered.
function storm(count, every, label) {
  var expected = Math.floor(count / every), sent = 0, i = 0;
  answered = 0; answers = {}; wrong = 0;
  var check = function () { if (answered === expected) log(label + ' answered ' + answered + ' of ' + expected + ', ' + wrong + ' wrong, ' + refused + ' refused by the page'); };
  (function slice() {
    for (var n = 0; n < 250 && i < count; n++, i++) {
      post(hostile(i));
      if ((i + 1) % every === 0) valid(sent++, check);
    }
    if (i < count) setTimeout(slice, 0);
  })();
}
function warmUp(n, label) {
  answered = 0; answers = {}; wrong = 0;
  for (var i = 0; i < n; i++) valid(i, function () { if (answered === n) log(label + ' answered ' + n); });
}
</script>)html";

}  // namespace

// Memory is read after a warm-up, at the end of the storm and again after a quiet period, and the
// first and last readings are compared. Each wait depends on a line the page logs once all its
// valid commands are answered, so a lost answer shows as a timeout.
TEST(HostilePage, TenThousandBadMessagesLeaveTheShellAnsweringAndItsMemoryWhereItWas) {
    TestApp app("", {{"index.html", e2e::bridgePage(kStorm)}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();

    // The same work once without the storm, so that what is made on first use is there before measuring.
    runner.send(script("warmUp(1000, 'warm')"));
    ASSERT_TRUE(runner.waitFor(e2e::logLine("warm answered 1000"), 60)) << runner.transcript();
    // 200 messages with a valid command after every tenth give 20 answers. This covers all 14
    // kinds but stops short of index 999, so no 10 MB entry is sent before the first reading.
    runner.send(script("storm(200, 10, 'small')"));
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("small answered 20 of 20"), 120)) << runner.transcript();
    runner.send({{"op", "idle"}});
    // Gives the runner a second to finish leftover work, so that the reading is not taken in the
    // middle of it.
    runner.collectFor(1.0);
    const long before = runner.residentKb();
    ASSERT_GT(before, 0);

    // 10000 messages contain ten of the 10 MB entries and 1000 valid commands.
    runner.send(script("storm(10000, 10, 'storm')"));
    auto done = runner.waitFor(e2e::logContaining("storm answered 1000 of 1000"), 600);
    // The transcript is cut to 20000 characters, because after a storm it can be too long to read
    // in a failure message.
    ASSERT_TRUE(done) << runner.transcript().substr(0, 20000);
    // The comma and space belong to the search: ", 10 wrong" does not contain ", 0 wrong", whereas
    // looking for "0 wrong" alone would accept it.
    EXPECT_NE(done->value("text", "").find(", 0 wrong"), std::string::npos) << done->dump();
    // This reading is only printed; nothing is asserted about memory while the storm lasts.
    const long peak = runner.residentKb();

    // Still answering after the storm.
    runner.send(script("warmUp(100, 'after')"));
    ASSERT_TRUE(runner.waitFor(e2e::logLine("after answered 100"), 60)) << runner.transcript();
    runner.send({{"op", "idle"}});
    runner.collectFor(2.0);
    const long after = runner.residentKb();
    std::printf("hostile page: runner resident memory %ld kB before the storm, %ld kB at its end, %ld kB after (%+ld kB); %s\n",
                before, peak, after, after - before, done->value("text", "").c_str());
    // A leak of the storm's large entries alone would be over 100 MB; allocator caches are not.
    EXPECT_LT(after - before, 48 * 1024) << "before " << before << " kB, after " << after << " kB";

    runner.send({{"op", "quit"}});
    // An exit code of 0 shows that the runner shut down when asked and did not crash on the way
    // out.
    EXPECT_EQ(runner.finish(30), 0) << runner.transcript().substr(0, 20000);
}
