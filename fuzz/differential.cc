// libFuzzer entry: the header check of an earlier commit (built from its
// source in a namespace of its own by fuzz/differential.sh) and the one of
// this tree must say the same of every text, cut into the same pieces: in
// full, and, where a run that writes stops reading at what decides, in all
// that such a run asks of them.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "header_check.h"
#include "old_check.h"

namespace {

template <class R>
std::string refusalText(const R& r) {
  return std::to_string(static_cast<int>(r.kind)) + "@" + std::to_string(r.line) + ":" + r.name +
         ":" + r.other;
}

template <class D>
std::string definitionText(const D& d) {
  return d.found ? d.name + "=" + std::to_string(d.value) + (d.string ? "s" : "") + "@" +
                       std::to_string(d.line)
                 : "-";
}

// Everything the check says.
template <class C>
std::string everything(const C& check) {
  std::string text = std::to_string(check.definesAnyName()) + " foreign " +
                     refusalText(check.foreign()) + " refusal " + refusalText(check.refusal()) +
                     " prefix " + check.prefix();
  for (int field = 0; field < 3; ++field) {
    text += " " + std::to_string(check.defines(field)) + definitionText(check.definition(field));
  }
  const auto& f = check.frame();
  text += " frame " + std::to_string(f.before) + "-" + std::to_string(f.after) + " " +
          std::to_string(f.droppedCommentLine) + " " + std::to_string(f.namingCommentLine) + " " +
          std::to_string(f.pragmaOnceAmong) + std::to_string(f.unguarded) +
          std::to_string(f.unfilled) + std::to_string(f.textBefore) + std::to_string(f.textAfter) +
          " " + f.lineEnd;
  for (const auto& span : f.dropped) {
    text += " " + std::to_string(span.begin) + "-" + std::to_string(span.end) +
            std::to_string(span.space);
  }
  return text;
}

// What a run that writes asks of the check: all of it for a text it may
// write back; else the reason it names (the foreign line where that comes
// first), the numbers defined before a foreign line, and the prefix.
template <class C>
std::string forWriting(const C& check) {
  auto refusal = check.refusal();
  const uint64_t foreignLine = check.foreignLine();
  if (foreignLine != 0 && (refusal.kind == decltype(refusal.kind)::None || foreignLine <= refusal.line)) {
    refusal = check.foreign();
  }
  if (refusal.kind == decltype(refusal.kind)::None) return everything(check);
  std::string text = refusalText(refusal) + " " + std::to_string(foreignLine) + " " + check.prefix();
  for (int field = 0; field < 3; ++field) {
    const auto& d = check.definition(field);
    const bool read = d.found && !(foreignLine != 0 && d.line > foreignLine);
    text += " " + (read ? definitionText(d) : std::string("-"));
    if (foreignLine == 0) text += std::to_string(check.defines(field));
  }
  return text;
}

// Feeds `text` in `pieces`; `writing`, only up to the piece after which the
// check is settled, as the reader of a run that writes does.
template <class C>
void feed(C& check, const std::string& text, const std::vector<size_t>& pieces, bool writing) {
  size_t at = 0;
  for (const size_t piece : pieces) {
    check.feed(text.data() + at, piece);
    at += piece;
    if (writing && check.settled(true)) break;
  }
  check.finish();
}

void fail(const char* what, const std::string& old, const std::string& now) {
  std::fprintf(stderr, "%s differ:\n  old: %s\n  new: %s\n", what, old.c_str(), now.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the cuts.
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const size_t kLongest[] = {1, 2, 3, 5, 8, 16, 64, 4096};
  std::minstd_rand random(data[0]);
  const size_t longest = kLongest[data[0] % 8];
  std::vector<size_t> pieces;
  for (size_t at = 0; at < text.size();) {
    const size_t piece = std::min<size_t>(text.size() - at, 1 + random() % longest);
    pieces.push_back(piece);
    at += piece;
  }
  {
    numra_old::HeaderCheck old;
    numra::HeaderCheck now;
    feed(old, text, pieces, false);
    feed(now, text, pieces, false);
    if (everything(old) != everything(now)) fail("whole checks", everything(old), everything(now));
  }
  {
    numra_old::HeaderCheck old;
    numra::HeaderCheck now;
    now.stopWhenDecided();
    feed(old, text, pieces, true);
    feed(now, text, pieces, true);
    if (forWriting(old) != forWriting(now)) fail("writing runs", forWriting(old), forWriting(now));
  }
  return 0;
}
