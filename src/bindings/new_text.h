// The new text of the configuration file, line by line: pieces of the old
// text where it stays, and the lines the library writes. Lines of the old
// text that follow each other in it make one piece, so what stays is never
// copied and the text is written in few large blocks.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::cfg {

class Output {
  public:
    // `input` is the old text; it must outlive the output.
    explicit Output(std::string_view input) : input_(input) { pieces_.reserve(kFirstPieces); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // One line, made of parts. Every line starts on a line of its own, so
    // nothing joins a last line that had no newline; an empty line adds
    // nothing.
    void line(std::string_view text) { line({text}); }
    void line(std::initializer_list<std::string_view> parts);

    // The text in order.
    std::span<const std::string_view> pieces() const { return pieces_; }
    std::string text() const;

  private:
    static constexpr std::size_t kFirstPieces = 16;

    void append(std::string_view part);
    bool inInput(std::string_view part) const;
    std::string_view copied(std::string_view part);

    std::string_view input_;
    std::vector<std::string_view> pieces_;
    std::vector<std::unique_ptr<char[]>> chunks_; // the copied parts
    char firstChunk_[256];        // the copies go here first
    std::size_t chunkFree_ = sizeof firstChunk_;
    std::size_t nextChunk_ = sizeof firstChunk_; // doubled before each chunk is made
    char *chunkNext_ = firstChunk_;
    bool lastOld_ = false; // the last piece is of the old text
};

} // namespace korvan::cfg
