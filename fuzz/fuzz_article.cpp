// Fuzz target: an article ("Mag text file"). loadArticle reads it through the virtual-file
// layer; then every page is rendered into the article buffer and shown, with the page counter,
// as the article window does while the reader pages through it.
#include "fuzz/fuzz_support.h"
#include "magazine/article.h"
#include "magazine/article_window.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir;
    fuzz::resetMachine();
    fuzz::prepareInterface();
    resetArticle();
    const std::string path = fuzz::writeInput({data, size}, "ARTICLE.SPP");
    fuzz::runGuarded([&] {
        xmsAllocate(articleBuffer, kArticleBufferBytes);
        if (loadArticle(path) != LoadResult::Loaded) return;
        ArticleState& a = articleState;
        if (a.lineCount < 0 || a.lineCount % kPageLines != 0 || a.lineCount > kMaxArticleLines) std::abort();
        for (a.topLine = 1; a.topLine <= a.lineCount; a.topLine = static_cast<std::int16_t>(a.topLine + kPageLines)) {
            renderArticlePage(static_cast<std::uint16_t>(a.topLine));
            drawPageIndicator(static_cast<std::uint16_t>(a.topLine), static_cast<std::uint16_t>(a.lineCount));
        }
    });
    resetArticle();
    articleBuffer = XmsBlock{};
    return 0;
}
