// What spptool preview's page (web/kalmir-preview.js) calls into the reader: a rebuilt issue
// is in the issue folder, or a build failed. Neither call waits; the reader takes the change at
// the end of its next main-loop pass, so nothing of it runs inside a modal screen. Without these
// calls no hook is set and the reader is the plain one.
#include <emscripten.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/issue_reload.h"

namespace {

// The file the page writes a failed build's message into.
constexpr const char* kErrorFile = "/preview-error.txt";

struct WebPreview {
    bool reload = false;
    bool music = false;
    bool title = false;
    bool error = false;
    std::string text;
};
WebPreview webPreview;

void previewPass() {
    WebPreview& p = webPreview;
    if (p.reload) {
        p.reload = false;
        kalmir::reloadIssueInPlace(kalmir::IssueChange{p.music, p.title});
        p.music = p.title = false;
    } else if (p.error) {
        p.error = false;
        kalmir::showBuildError(p.text);
    } else {
        kalmir::keepBuildErrorShown();
    }
}

}  // namespace

// The issue folder holds the new build; `music` is 1 when KALMIR#1.MUS changed with it, `title`
// when the title picture did.
extern "C" EMSCRIPTEN_KEEPALIVE void kalmir_preview_reload(int music, int title) {
    webPreview.reload = true;
    webPreview.music = webPreview.music || music != 0;
    webPreview.title = webPreview.title || title != 0;
    webPreview.error = false;
    kalmir::mainLoopHooks.afterPass = previewPass;
}

// The last build failed; its message is in kErrorFile.
extern "C" EMSCRIPTEN_KEEPALIVE void kalmir_preview_error() {
    std::ifstream in(kErrorFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    webPreview.text = text.str();
    webPreview.error = true;
    kalmir::mainLoopHooks.afterPass = previewPass;
}
