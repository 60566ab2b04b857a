#include "recordio/value_reader.h"

#include <cstring>
#include <string_view>

#include "recordio/failure.h"
#include "recordio/field_reader.h"
#include "recordio/units.h"

namespace roadtrk {
namespace {

bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\0';
}
bool endsValue(int c) {
  return isBlank(c) || c == ',' || c == '/' || c == kRecordEnd;
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

enum class Conversion : std::uint8_t { ok, syntax, range };

// A real number for an integer target, truncated toward zero, from its digits: the value is
// 0.D x 10^k where D are the significant digits and k the position of the decimal point.
Conversion truncateReal(const char* digits, std::size_t count, std::int64_t pointAt, bool negative,
                        std::int32_t& value) {
  std::size_t skip = 0;
  while (skip < count && digits[skip] == '0') ++skip;
  pointAt -= static_cast<std::int64_t>(skip);
  digits += skip;
  count -= skip;
  if (count == 0 || pointAt <= 0) {
    value = 0;
    return Conversion::ok;
  }
  if (pointAt > 10) return Conversion::range;
  std::uint64_t magnitude = 0;
  for (std::int64_t i = 0; i < pointAt; ++i) {
    std::size_t at = static_cast<std::size_t>(i);
    magnitude = magnitude * 10 + (at < count ? static_cast<std::uint64_t>(digits[at] - '0') : 0);
  }
  if (magnitude > (negative ? 2147483648u : 2147483647u)) return Conversion::range;
  value =
      negative ? static_cast<std::int32_t>(0 - magnitude) : static_cast<std::int32_t>(magnitude);
  return Conversion::ok;
}

// An unquoted value for an integer target: a truth value (T or F, or .T or .F, in either case)
// gives -1 or 0; a number is an optional sign and digits, read as a real and truncated toward zero
// when it has a decimal point or an exponent (D, E or Q). "12A" -> syntax, "1.9" -> 1.
Conversion convertIntegerValue(const char* s, std::size_t n, std::int32_t& value) {
  std::size_t i = s[0] == '.' && n > 1 ? 1 : 0;
  char t = static_cast<char>(s[i] & ~0x20);
  if (t == 'T' || t == 'F') {
    value = t == 'T' ? -1 : 0;
    return Conversion::ok;
  }
  i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  char digits[kMaxValueBytes];
  std::size_t count = 0;
  std::int64_t pointAt = -1;
  bool real = false;
  for (; i < n && (isDigit(s[i]) || (s[i] == '.' && pointAt < 0)); ++i) {
    if (s[i] == '.') {
      pointAt = static_cast<std::int64_t>(count);
      real = true;
    } else {
      digits[count++] = s[i];
    }
  }
  if (count == 0) return Conversion::syntax;
  if (pointAt < 0) pointAt = static_cast<std::int64_t>(count);
  if (i < n) {
    char e = static_cast<char>(s[i] & ~0x20);
    if (e != 'E' && e != 'D' && e != 'Q') return Conversion::syntax;
    real = true;
    ++i;
    bool negativeExponent = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    if (i == n) return Conversion::syntax;
    std::int64_t exponent = 0;
    for (; i < n; ++i) {
      if (!isDigit(s[i])) return Conversion::syntax;
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    }
    pointAt += negativeExponent ? -exponent : exponent;
  }
  if (real) return truncateReal(digits, count, pointAt, negative, value);
  std::uint64_t magnitude = 0;
  for (std::size_t k = 0; k < count; ++k) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(digits[k] - '0');
    if (magnitude > 2147483648u) return Conversion::range;
  }
  if (magnitude > (negative ? 2147483648u : 2147483647u)) return Conversion::range;
  value =
      negative ? static_cast<std::int32_t>(0 - magnitude) : static_cast<std::int32_t>(magnitude);
  return Conversion::ok;
}

}  // namespace

ValueStatement::ValueStatement(RecordIo& io, std::int32_t unit, OnEndOfFile onEnd)
    : unit_(&statementUnit(io, unit)), onEnd_(onEnd) {
  if (!beginRecord(*unit_)) endOfInput();
}

void ValueStatement::fail(Failure failure) {
  failRun(failure, unit_->number, std::string_view(unit_->name, unit_->nameSize));
}

bool ValueStatement::endOfInput() {
  ended_ = true;
  if (onEnd_ == OnEndOfFile::fail) fail(Failure::endOfFileDuringRead);
  return false;
}

int ValueStatement::get() {
  if (pushback_ != -2) {
    int c = pushback_;
    pushback_ = -2;
    return c;
  }
  return recordByte(*unit_);
}

void ValueStatement::append(int c) {
  if (size_ == kMaxValueBytes) fail(Failure::valueSyntax);
  value_[size_++] = static_cast<char>(c);
}

// What ended a value decides what the next scan sees: a comma is its separator, a slash still
// has to end the list.
void ValueStatement::afterValue(int terminator) {
  if (terminator == ',') commaSeen_ = true;
  if (terminator == '/') pushback_ = '/';
}

// A quoted value after its opening mark: a doubled mark stands for one, and the value may go on
// over record ends, which add nothing to it.
bool ValueStatement::readQuoted(char mark) {
  quoted_ = true;
  for (;;) {
    int c = get();
    if (c == kRecordEnd) {
      if (!beginRecord(*unit_)) return false;
      continue;
    }
    if (c == mark) {
      int after = get();
      if (after != mark) {
        if (endsValue(after)) {
          afterValue(after);
        } else {
          pushback_ = after;
        }
        return true;
      }
    }
    append(c);
  }
}

ValueStatement::Token ValueStatement::scanValue(int first) {
  size_ = 0;
  quoted_ = false;
  repeatLeft_ = 0;
  int c = first;
  if (c == '\'' || c == '"') {
    return readQuoted(static_cast<char>(c)) ? Token::value : Token::endOfInput;
  }
  bool allDigits = true;
  for (;;) {
    if (endsValue(c)) {
      afterValue(c);
      return Token::value;
    }
    if (c == '*' && allDigits && size_ > 0 && repeatLeft_ == 0) {
      // r*c or r*: a repeat count; what follows the asterisk is the value, or nothing.
      std::int64_t r = 0;
      for (std::size_t k = 0; k < size_; ++k) {
        r = r * 10 + (value_[k] - '0');
        if (r > 2147483647) fail(Failure::valueSyntax);
      }
      if (r == 0) fail(Failure::valueSyntax);
      repeatLeft_ = r;
      size_ = 0;
      int next = get();
      if (endsValue(next)) {
        afterValue(next);
        repeatNull_ = true;
        return Token::null;
      }
      repeatNull_ = false;
      if (next == '\'' || next == '"') {
        return readQuoted(static_cast<char>(next)) ? Token::value : Token::endOfInput;
      }
      c = next;
      allDigits = false;
      continue;
    }
    if (c < '0' || c > '9') allDigits = false;
    append(c);
    c = get();
  }
}

ValueStatement::Token ValueStatement::nextToken() {
  for (;;) {
    int c = get();
    if (c == kRecordEnd) {
      if (!beginRecord(*unit_)) return Token::endOfInput;  // a record end counts as a blank
      continue;
    }
    if (isBlank(c)) continue;
    if (c == ',') {
      if (commaSeen_) return Token::null;
      commaSeen_ = true;
      continue;
    }
    if (c == '/') return Token::listEnd;
    commaSeen_ = false;
    return scanValue(c);
  }
}

ValueStatement::Token ValueStatement::acquire() {
  if (ended_) return Token::endOfInput;
  if (listEnded_) return Token::listEnd;
  if (repeatLeft_ > 0) {
    --repeatLeft_;
    return repeatNull_ ? Token::null : Token::value;
  }
  Token t = nextToken();
  if (t == Token::listEnd) listEnded_ = true;
  if (t == Token::endOfInput) endOfInput();
  if ((t == Token::value || t == Token::null) && repeatLeft_ > 0) --repeatLeft_;
  return t;
}

bool ValueStatement::next(std::int32_t& target) {
  Token t = acquire();
  if (t != Token::value) return t != Token::endOfInput;
  if (quoted_) {
    // A quoted value converts like an integer field of its own width.
    if (!convertIntegerField(value_, size_, target)) fail(Failure::inputConversion);
    return true;
  }
  switch (convertIntegerValue(value_, size_, target)) {
    case Conversion::ok:
      return true;
    case Conversion::syntax:
      fail(Failure::valueSyntax);
    case Conversion::range:
      fail(Failure::inputConversion);
  }
  return true;
}

bool ValueStatement::next(MutableChars target) {
  Token t = acquire();
  if (t != Token::value) return t != Token::endOfInput;
  // Left-justified and padded; a longer value keeps its first bytes.
  std::size_t n = size_ < target.size ? size_ : target.size;
  std::memcpy(target.data, value_, n);
  std::memset(target.data + n, ' ', target.size - n);
  return true;
}

ReadStatus ValueStatement::finish() {
  if (ended_) return ReadStatus::endOfFile;
  pushback_ = -2;
  skipRecordRest(*unit_);
  return ReadStatus::done;
}

}  // namespace roadtrk
