#include "export/xml_output.h"

#include <libxml/xmlerror.h>
#include <libxml/xmlwriter.h>

#include <climits>

#include "export/export_error.h"

namespace trkexport {

namespace {

const xmlChar* xml(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}

// libxml2 prints its own line for each failure it meets ("I/O error : write error" when the output
// refuses bytes) on standard error. Every such failure reaches check() as well, which throws the
// program's one line for it: libxml2's is not wanted.
void keepQuiet(void*, xmlErrorPtr) {}

}  // namespace

int XmlOutput::writeCallback(void* context, const char* data, int length) {
  auto* self = static_cast<XmlOutput*>(context);
  // No exception may cross libxml2's C frames: it is kept and thrown again by check().
  try {
    self->out_.write(data, static_cast<std::size_t>(length));
    return length;
  } catch (...) {
    self->failure_ = std::current_exception();
    return -1;
  }
}

XmlOutput::XmlOutput(OutputFile& out, bool indent) : out_(out) {
  xmlSetStructuredErrorFunc(nullptr, keepQuiet);  // for this thread, which does the writing
  xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(writeCallback, nullptr, this, nullptr);
  if (buffer == nullptr) throw ExportError(ExitStatus::system, "libxml2 cannot start");
  writer_ = xmlNewTextWriter(buffer);  // owns the buffer from here on
  if (writer_ == nullptr) {
    xmlOutputBufferClose(buffer);
    throw ExportError(ExitStatus::system, "libxml2 cannot start");
  }
  if (indent) {
    check(xmlTextWriterSetIndent(writer_, 1));
    check(xmlTextWriterSetIndentString(writer_, xml(" ")));
  }
}

XmlOutput::~XmlOutput() {
  xmlFreeTextWriter(writer_);
}

void XmlOutput::check(int result) {
  if (result >= 0) return;
  if (failure_) std::rethrow_exception(failure_);
  throw ExportError(ExitStatus::unwritable, out_.displayName(), "libxml2 cannot write the XML");
}

void XmlOutput::startDocument() {
  check(xmlTextWriterStartDocument(writer_, nullptr, "UTF-8", nullptr));
}

void XmlOutput::endDocument() {
  check(xmlTextWriterEndDocument(writer_));
  check(xmlTextWriterFlush(writer_));
}

void XmlOutput::start(const char* name) {
  check(xmlTextWriterStartElement(writer_, xml(name)));
}

void XmlOutput::end() {
  check(xmlTextWriterEndElement(writer_));
}

void XmlOutput::attribute(const char* name, const char* value) {
  check(xmlTextWriterWriteAttribute(writer_, xml(name), xml(value)));
}

void XmlOutput::numberAttribute(const char* name, const char* value, std::size_t length) {
  check(xmlTextWriterStartAttribute(writer_, xml(name)));
  rawText(value, length);
  check(xmlTextWriterEndAttribute(writer_));
}

void XmlOutput::element(const char* name, const std::string& text) {
  check(xmlTextWriterWriteElement(writer_, xml(name), xml(text.c_str())));
}

void XmlOutput::text(const std::string& text) {
  check(xmlTextWriterWriteString(writer_, xml(text.c_str())));
}

void XmlOutput::rawText(const char* text, std::size_t length) {
  check(xmlTextWriterWriteRawLen(writer_, xml(text), static_cast<int>(length)));
}

void XmlOutput::rawMarkup(const char* text, std::size_t length) {
  check(xmlTextWriterWriteRawLen(writer_, xml(""), 0));
  check(xmlTextWriterFlush(writer_));
  out_.write(text, length);
}

void XmlOutput::startAttribute(const char* name) {
  check(xmlTextWriterStartAttribute(writer_, xml(name)));
}

void XmlOutput::endAttribute() {
  check(xmlTextWriterEndAttribute(writer_));
}

}  // namespace trkexport
