// What a call of the file layer came to, in the shape of leveldb's Status:
// ok, or a code the program can act on and the system's own words for the
// player.
#pragma once

#include <string>
#include <utility>

namespace tapizor {

class [[nodiscard]] Status {
public:
    // Denied: the system refuses this user (rights, a read-only file
    // system); ReadOnly: the file itself is marked read-only.
    enum class Code { Ok, Exists, Missing, DiskFull, Denied, ReadOnly, InUse, Other };

    Status() = default;
    Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}
    static Status Ok() { return Status(); }

    bool ok() const { return code_ == Code::Ok; }
    Code code() const { return code_; }
    bool Is(Code code) const { return code_ == code; }
    // Why it failed, in the system's words as a sentence's tail ("no space
    // left on device"); empty when ok.
    const std::string& message() const { return message_; }

private:
    Code code_ = Code::Ok;
    std::string message_;
};

// The system's message as a sentence's tail: the first letter in lower case
// (ASCII), no closing stop or line end.
inline std::string MessageTail(std::string text) {
    while (!text.empty() &&
           (text.back() == '.' || text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace tapizor
