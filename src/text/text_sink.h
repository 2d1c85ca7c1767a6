// Where a text is written a piece at a time, so that the writer needs no
// buffer of its own however long the text: the listing's lines, a JSON value.
#pragma once

#include <string_view>

class TextSink {
 public:
  virtual ~TextSink() = default;
  // Takes the next piece; it is only valid during the call.
  virtual void Write(std::string_view piece) = 0;
};
