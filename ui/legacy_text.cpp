#include "ui/legacy_text.h"

#include <QStringDecoder>
#include <cstdint>

#include "core/legacy_text.h"

namespace pingard {

QString DecodeWindows1250(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    text.append(QChar(Windows1250CodePoint(byte)));
  }
  return text;
}

QString DisplayText(std::string_view bytes) {
  // Qt's own UTF-8 decoder refuses overlong forms and surrogates; stateless, a
  // sequence cut off at the end is an error too, not one waiting for more
  // bytes. A BOM is kept, so that the text is the bytes' text exactly.
  QStringDecoder utf8(QStringDecoder::Utf8,
                      QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return text;
  return DecodeWindows1250(bytes);
}

}  // namespace pingard
