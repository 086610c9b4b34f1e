// The camera plug-in from a real page in the window: the page asks for a library picture as a data
// URL, the picker sheet comes up, the user picks, and the page shows the picture it got.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "RunnerProcess.h"
#include "TestApp.h"

using e2e::RunnerProcess;
using e2e::reported;
using e2e::TestApp;
using e2e::script;

namespace {

const char* kCameraFeature = R"(<feature name="Camera"><param name="ios-package" value="TSRCamera" /></feature>)";

// The success callback only sets the image's source; the line is logged from onload, so the sizes
// are those of a picture that WebKit has decoded. A refused command and an undecodable picture
// both log "shown failed: ", so the test ends with a reason rather than a timeout. The 23
// characters kept are exactly the length of "data:image/jpeg;base64,".
const char* kCameraPage = R"html(<img id="shot" style="display:block;width:240px;border:2px solid #000">
<script>
function take() {
  tessaro.exec(function (url) {
    var img = document.getElementById('shot');
    img.onload = function () {
      log('shown: ' + JSON.stringify({w: img.naturalWidth, h: img.naturalHeight, head: url.substring(0, 23)}));
    };
    img.onerror = function () { log('shown failed: "the picture did not load"'); };
    img.src = url;
  }, function (e) { log('shown failed: ' + JSON.stringify(e)); }, 'Camera', 'takePicture', [50, 0, 0, 200, 200]);
}
</script>)html";

TEST(CameraApp, PageTakesALibraryPictureAsADataUrlAndShowsIt) {
    TestApp app(kCameraFeature, {{"index.html", e2e::bridgePage(kCameraPage)}});
    // A 400 × 300 picture: orange with a blue band.
    const std::string picture = app.bundlePath() + "/../sunset.jpg";
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 400, 300);
    gdk_pixbuf_fill(pixbuf, 0xff8800ff);
    // A sub-pixbuf shares its parent's pixels, so filling it paints rows 200 to 299 of the picture
    // itself. Each pixbuf has its own reference to drop, and the parent's goes only after saving.
    GdkPixbuf* band = gdk_pixbuf_new_subpixbuf(pixbuf, 0, 200, 400, 100);
    gdk_pixbuf_fill(band, 0x2244ccff);
    g_object_unref(band);
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, picture.c_str(), "jpeg", nullptr, "quality", "90", nullptr));
    g_object_unref(pixbuf);

    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();
    // The picture must be in the library before the page asks for one; its id is what pickMedia
    // names later.
    runner.send({{"op", "addMedia"}, {"path", picture}, {"id", "SUNSET"}});
    ASSERT_TRUE(runner.waitFor(e2e::event("mediaAdded"))) << runner.transcript();

    runner.send(script("take()"));
    auto picker = runner.waitFor(e2e::event("picker"));
    ASSERT_TRUE(picker) << runner.transcript();
    EXPECT_EQ((*picker)["source"], "photoLibrary");
    runner.send({{"op", "pickMedia"}, {"id", "SUNSET"}});
    auto shown = runner.waitFor(reported("shown"), 30);
    ASSERT_TRUE(shown) << runner.transcript();
    const std::string text = shown->value("text", "");
    // Parsing with exceptions off turns the text of a failure into a discarded value, which
    // is_object() rejects with the logged text as the message.
    Json got = Json::parse(text.substr(std::string("shown: ").size()), nullptr, false);
    ASSERT_TRUE(got.is_object()) << text;
    // 400 × 300 fitted into 200 × 200 is halved to 200 × 150: the width sets the scale and the
    // proportions stay.
    EXPECT_EQ(got["w"], 200);
    EXPECT_EQ(got["h"], 150);
    EXPECT_EQ(got["head"], "data:image/jpeg;base64,");

    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0) << runner.transcript();
}

}  // namespace
