// Reading and writing the session file with Qt's XML stream classes.
#include "window/Session.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>

#include "rtl/AtomicFile.h"

namespace app {
namespace {

// Appended to each element name on reading and stripped on writing, so a name such as
// "Splitter.Position" is stored as the element <Splitter Position="..."/>.
constexpr std::string_view kSuffix = ".Position";

}  // namespace

bool IsSessionProperty(const std::string& name) {
  // A linear search over kSessionProperties; only the names listed there are ever read back from
  // the file.
  return std::find(kSessionProperties.begin(), kSessionProperties.end(), name) !=
         kSessionProperties.end();
}

std::map<std::string, int> ReadSessionFile(const std::string& path) {
  std::map<std::string, int> values;
  QFile file(QString::fromStdString(path));
  // A file that is missing or cannot be opened gives an empty map, and so does a file with no
  // valid entries.
  if (!file.open(QIODevice::ReadOnly)) return values;
  QXmlStreamReader xml(&file);
  // On malformed XML the loop stops at the first error, and the values read before it are kept.
  while (!xml.atEnd() && !xml.hasError()) {
    // Only start elements count, and the two wrapper elements are passed over, so any other
    // element name, at any depth, is taken as a property.
    if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() == u"OrlendaSession" ||
        xml.name() == u"FormMain") {
      continue;
    }
    const std::string name = xml.name().toString().toStdString() + std::string(kSuffix);
    bool ok = false;
    const int position = xml.attributes().value(QStringLiteral("Position")).toInt(&ok);
    // toInt clears `ok` for a missing or non-integer attribute, and negative positions are dropped
    // as well; a later duplicate overwrites an earlier one.
    if (ok && position >= 0 && IsSessionProperty(name)) values[name] = position;
  }
  return values;
}

std::string WriteSessionFile(const std::string& path,
                             const std::vector<std::pair<std::string, int>>& values) {
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeStartElement(QStringLiteral("OrlendaSession"));
  xml.writeStartElement(QStringLiteral("FormMain"));
  for (const auto& [name, position] : values) {
    // Names without the suffix are skipped, and so is the suffix alone, which would give an empty
    // element name; for example ("Splitter.Position", 120) becomes <Splitter Position="120"/>.
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) continue;
    xml.writeEmptyElement(QString::fromStdString(name.substr(0, name.size() - kSuffix.size())));
    xml.writeAttribute(QStringLiteral("Position"), QString::number(position));
  }
  // Also closes the two elements still open, FormMain and OrlendaSession.
  xml.writeEndDocument();

  rtl::AtomicFileWriter writer(path);
  // The steps short-circuit: the first one that fails returns the writer's error text, and an
  // empty string means the file was committed.
  if (!writer.Open() || !writer.Append(std::string_view(bytes.constData(), bytes.size())) ||
      !writer.Commit()) {
    return writer.Error();
  }
  return {};
}

}  // namespace app
