// Message bodies from the push server are Markdown from outside the program:
// any text must render without a sanitizer report, every run must lie inside
// the rendered text, and only links that may be followed keep a target.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/markdown/markdown_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vessora::markdown::MarkdownRenderer;
  static const MarkdownRenderer renderer(vessora::markdown::TextStyle{});
  const auto text = renderer.render(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& run : text.runs) {
    if (run.location + run.length > text.string.size()) __builtin_trap();
    if (run.link && !MarkdownRenderer::isActiveLink(*run.link)) __builtin_trap();
  }
  return 0;
}
