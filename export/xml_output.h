// libxml2's text writer streaming into an OutputFile: the XML formats' common ground. Every call
// checks the writer's result; a failure of the output comes out as the OutputFile's ExportError.
#pragma once

#include <cstddef>
#include <exception>
#include <string>

#include "export/output_file.h"

struct _xmlTextWriter;

namespace trkexport {

class XmlOutput {
 public:
  XmlOutput(OutputFile& out, bool indent);
  XmlOutput(const XmlOutput&) = delete;
  XmlOutput& operator=(const XmlOutput&) = delete;
  ~XmlOutput();

  void startDocument();
  void endDocument();  // closes what is open and flushes into the OutputFile
  void start(const char* name);
  void end();
  void attribute(const char* name, const char* value);
  void attribute(const char* name, const std::string& value) { attribute(name, value.c_str()); }
  // An attribute whose value needs no escaping (numbers), written as it is.
  void numberAttribute(const char* name, const char* value, std::size_t length);
  void element(const char* name, const std::string& text);
  void text(const std::string& text);
  // Characters that need no escaping (numbers, separators), written as they are.
  void rawText(const char* text, std::size_t length);
  // A large run of ready markup, as rawText writes it, but handed to the OutputFile directly:
  // libxml2 closes what it must (an open start tag's '>') and empties its own buffer first.
  void rawMarkup(const char* text, std::size_t length);
  void startAttribute(const char* name);
  void endAttribute();

 private:
  static int writeCallback(void* context, const char* data, int length);
  void check(int result);

  OutputFile& out_;
  _xmlTextWriter* writer_ = nullptr;
  std::exception_ptr failure_;
};

}  // namespace trkexport
