/*
 * Turns Markdown into one plain string plus runs that cover it end to end and say how each stretch
 * looks. render() gives md4c a Builder and static callbacks: those for blocks and spans change the
 * Builder's state, and the one for text appends a run stamped with that state. Breaks between
 * blocks are only noted when a block ends and written when the next text or marker comes, so those
 * owed after the last block are never written.
 */
#include "platform/markdown/markdown_renderer.h"

#include <md4c.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace vessora::markdown {

namespace {

// Appends the UTF-8 form of `code`; nothing for values that are no character.
void appendCodePoint(std::string& out, unsigned long code) {
  // Zero, surrogate halves and values past the last code point become U+FFFD, so the bytes written
  // below are valid UTF-8.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The entities messages use; any other stays as written.
std::string decodeEntity(std::string_view entity) {
  if (entity.size() > 3 && entity[1] == '#') {
    const bool hex = entity[2] == 'x' || entity[2] == 'X';
    // Cuts the prefix and the closing semicolon: "&#65;" has 5 characters, so 2 are taken from
    // index 2; "&#x41;" has 6, so 2 from index 3.
    const std::string digits(entity.substr(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)));
    std::string out;
    // A number too large for strtoul comes back as its maximum value and so ends as U+FFFD.
    appendCodePoint(out, std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10));
    return out;
  }
  static constexpr std::pair<std::string_view, std::string_view> named[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", "\xC2\xA0"}};
  for (const auto& [name, text] : named) {
    if (entity == name) return std::string(text);
  }
  return std::string(entity);
}

// Carries the state of one parse. Counters rather than flags let spans and quotes of one kind
// nest: the inner end lowers the count and the outer one still holds.
struct Builder {
  // A list being read: the number its next item takes (none: bullets).
  struct List {
    std::optional<unsigned> next;
  };

  TextStyle style;
  AttributedText result;
  int strong = 0;
  int emphasis = 0;
  int code = 0;
  int headingLevel = 0;
  int quotes = 0;
  std::vector<List> lists;
  // Links do not nest, so one target at a time.
  std::optional<std::string> link;
  // Line breaks owed before the next text: one between list items, two
  // (an empty line) between blocks.
  int pendingBreaks = 0;

  int indent() const { return quotes + static_cast<int>(lists.size()); }

  // Takes the larger demand instead of adding up: a quote's paragraph and the quote itself both
  // ask for 2 at their end, and 2 are written.
  void wantBreaks(int count) { pendingBreaks = std::max(pendingBreaks, count); }

  // Breaks owed before the first text are dropped, so they never open the string. Otherwise they
  // take the look current at the call.
  void flushBreaks(int runIndent) {
    if (pendingBreaks > 0 && !result.string.empty())
      appendRun(std::string(static_cast<size_t>(pendingBreaks), '\n'), runIndent);
    pendingBreaks = 0;
  }

  void append(std::string_view text) {
    // Empty text must not use up the breaks owed.
    if (text.empty()) return;
    flushBreaks(indent());
    appendRun(text);
  }

  void appendRun(std::string_view text, int runIndent) {
    Run run;
    run.location = result.string.size();
    run.length = text.size();
    run.style = style;
    run.strong = strong > 0;
    run.emphasis = emphasis > 0;
    run.code = code > 0;
    run.headingLevel = headingLevel;
    run.indent = runIndent;
    run.link = link;
    result.string += text;
    if (!result.runs.empty()) {
      Run& last = result.runs.back();
      // Takes over the last run's place and length, so that these two cannot make the runs differ;
      // if all else agrees, the last run grows instead.
      Run merged = run;
      merged.location = last.location;
      merged.length = last.length;
      if (merged == last) {
        last.length += text.size();
        return;
      }
    }
    result.runs.push_back(std::move(run));
  }

  void appendRun(std::string_view text) { appendRun(text, indent()); }

  // The bullet or number sits one step left of its item's text.
  void appendMarker() {
    auto& list = lists.back();
    // Prints the number and readies the next: a list that starts at 3 gives "3. ", then "4. ".
    const std::string marker = list.next ? std::to_string((*list.next)++) + ". " : "\xE2\x80\xA2 ";
    flushBreaks(indent() - 1);
    // Markers take no look of the text around the list.
    const int saved[] = {strong, emphasis, code};
    strong = emphasis = code = 0;
    appendRun(marker, indent() - 1);
    strong = saved[0], emphasis = saved[1], code = saved[2];
  }

  // md4c takes plain function pointers, so the callbacks are static and get their Builder back
  // through the user pointer given to md_parse. They return 0 because another value would end the
  // parse.
  static int enterBlock(MD_BLOCKTYPE type, void* detail, void* self) {
    auto& builder = *static_cast<Builder*>(self);
    switch (type) {
      case MD_BLOCK_H: builder.headingLevel = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level); break;
      case MD_BLOCK_QUOTE: ++builder.quotes; break;
      case MD_BLOCK_UL:
        // A list inside an item starts on the line after the item's text.
        if (!builder.lists.empty()) builder.wantBreaks(1);
        builder.lists.push_back({});
        break;
      case MD_BLOCK_OL:
        if (!builder.lists.empty()) builder.wantBreaks(1);
        builder.lists.push_back({static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start});
        break;
      case MD_BLOCK_LI:
        builder.wantBreaks(1);
        builder.appendMarker();
        break;
      default: break;
    }
    return 0;
  }

  static int leaveBlock(MD_BLOCKTYPE type, void*, void* self) {
    auto& builder = *static_cast<Builder*>(self);
    switch (type) {
      case MD_BLOCK_H: builder.headingLevel = 0; break;
      case MD_BLOCK_QUOTE: --builder.quotes; break;
      case MD_BLOCK_UL:
      // The list goes before the check below: the end of an outermost list finds none left and
      // asks for 2, that of a nested one asks for 1.
      case MD_BLOCK_OL: builder.lists.pop_back(); break;
      default: break;
    }
    if (type == MD_BLOCK_P || type == MD_BLOCK_H || type == MD_BLOCK_LI || type == MD_BLOCK_CODE ||
        type == MD_BLOCK_HR || type == MD_BLOCK_QUOTE || type == MD_BLOCK_UL || type == MD_BLOCK_OL) {
      // Inside a list the items stay together; elsewhere blocks stand apart.
      builder.wantBreaks(builder.lists.empty() ? 2 : 1);
    }
    return 0;
  }

  static int enterSpan(MD_SPANTYPE type, void* detail, void* self) {
    auto& builder = *static_cast<Builder*>(self);
    switch (type) {
      case MD_SPAN_STRONG: ++builder.strong; break;
      case MD_SPAN_EM: ++builder.emphasis; break;
      case MD_SPAN_CODE: ++builder.code; break;
      case MD_SPAN_A: {
        const auto& href = static_cast<MD_SPAN_A_DETAIL*>(detail)->href;
        std::string target(href.text, href.size);
        // A target turned down leaves `link` unset, so the words are still added, with no link.
        if (MarkdownRenderer::isActiveLink(target)) builder.link = std::move(target);
        break;
      }
      default: break;
    }
    return 0;
  }

  static int leaveSpan(MD_SPANTYPE type, void*, void* self) {
    auto& builder = *static_cast<Builder*>(self);
    switch (type) {
      case MD_SPAN_STRONG: --builder.strong; break;
      case MD_SPAN_EM: --builder.emphasis; break;
      case MD_SPAN_CODE: --builder.code; break;
      case MD_SPAN_A: builder.link.reset(); break;
      default: break;
    }
    return 0;
  }

  static int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
    auto& builder = *static_cast<Builder*>(self);
    const std::string_view chunk(text, size);
    switch (type) {
      case MD_TEXT_NULLCHAR: builder.append("\xEF\xBF\xBD"); break;
      case MD_TEXT_BR: builder.append("\n"); break;
      case MD_TEXT_SOFTBR: builder.append(" "); break;
      case MD_TEXT_ENTITY: builder.append(decodeEntity(chunk)); break;
      default: builder.append(chunk); break;
    }
    return 0;
  }
};

}  // namespace

bool MarkdownRenderer::isActiveLink(std::string_view target) {
  const auto colon = target.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(target.substr(0, colon));
  // tolower is undefined for negative values, which a plain char may hold, hence unsigned char.
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

AttributedText MarkdownRenderer::render(std::string_view markdown) const {
  Builder builder{bodyStyle_};
  MD_PARSER parser{};
  parser.abi_version = 0;
  // Raw HTML is read as plain text, so markup in a message can never act.
  parser.flags = MD_FLAG_NOHTML | MD_FLAG_STRIKETHROUGH;
  parser.enter_block = &Builder::enterBlock;
  parser.leave_block = &Builder::leaveBlock;
  parser.enter_span = &Builder::enterSpan;
  parser.leave_span = &Builder::leaveSpan;
  parser.text = &Builder::text;
  // md4c looks one byte past the end of some inputs (a lone "1"), so it gets
  // a copy that is terminated.
  const std::string terminated(markdown);
  md_parse(terminated.c_str(), static_cast<MD_SIZE>(terminated.size()), &parser, &builder);
  // A plain return does not move a member of a local, so without std::move the whole text would be
  // copied.
  return std::move(builder.result);
}

}  // namespace vessora::markdown
