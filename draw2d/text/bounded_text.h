// A text built into a buffer of fixed size in whole pieces (characters, control codes): a piece that does
// not fit with the terminator is not written, nor is anything after it, so the text is cut at a character
// boundary.
#pragma once

#include <cstddef>
#include <cstring>

class CBoundedText {
public:
    CBoundedText(char* out, std::size_t capacity) : out(out), capacity(capacity) {}

    // False when the piece did not fit, or an earlier one did not.
    bool Put(const char* bytes, std::size_t count) {
        if (full || length + count >= capacity) {
            full = true;
            return false;
        }
        std::memcpy(out + length, bytes, count);
        length += count;
        return true;
    }
    // Inserts one byte at `at`, moving what follows; false when it does not fit.
    bool Insert(std::size_t at, char byte) {
        if (full || length + 1 >= capacity) {
            full = true;
            return false;
        }
        std::memmove(out + at + 1, out + at, length - at);
        out[at] = byte;
        ++length;
        return true;
    }
    void Finish() { out[length] = '\0'; }
    std::size_t Length() const { return length; }
    bool IsFull() const { return full; }

private:
    char* out;
    std::size_t capacity;
    std::size_t length = 0;
    bool full = false;
};
