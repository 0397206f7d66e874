/*
 * Registers the kit's bundled TrueType and OpenType fonts with Qt under prefixed family names of
 * their own. loadKitFonts reads each file in the first assets font folder it finds; readFont
 * parses the table directory and name table, familyOf picks the family, and fontWithFamily
 * rewrites the family and full names, appends a rebuilt name table, repoints the directory and
 * fixes the checksums. Where Qt reports the prefixed family, ownFamilies maps the original name to
 * it for kitFontFamily.
 */
#include "kit/kit_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QList>
#include <QSet>
#include <QtEndian>
#include <optional>

namespace {

// The kit's faces are registered as "Quorbi Focus Quicksand" and so on.
const QString kOwnPrefix = QStringLiteral("Quorbi Focus ");

// Original family to registered name; filled only by loadKitFonts.
QHash<QString, QString>& ownFamilies() {
  static QHash<QString, QString> families;
  return families;
}

// Big-endian reads and writes at a byte offset; callers keep the offset inside the bytes.
quint16 u16(const QByteArray& b, qsizetype at) { return qFromBigEndian<quint16>(b.constData() + at); }
quint32 u32(const QByteArray& b, qsizetype at) { return qFromBigEndian<quint32>(b.constData() + at); }
void put32(QByteArray& b, qsizetype at, quint32 v) { qToBigEndian(v, b.data() + at); }
void append16(QByteArray& b, quint16 v) {
  b.append(char(v >> 8));
  b.append(char(v & 0xff));
}
// Tables start on four-byte boundaries, as the font format requires.
void padTo4(QByteArray& b) {
  while (b.size() % 4) b.append('\0');
}

// The sum of the big-endian words of a table, zeros past its end.
quint32 tableSum(const QByteArray& b, qsizetype from, qsizetype length) {
  // Length 6 sums two words: bytes 0 to 3, then bytes 4 and 5 followed by two zeros.
  quint32 sum = 0;
  for (qsizetype i = 0; i < length; i += 4) {
    quint32 word = 0;
    for (qsizetype k = 0; k < 4; ++k) word = (word << 8) | (i + k < length ? quint8(b[from + i + k]) : 0u);
    sum += word;
  }
  return sum;
}

enum NameId : quint16 { kFamily = 1, kFullName = 4, kTypographicFamily = 16, kWwsFamily = 21 };

struct NameRecord {
  quint16 platform, encoding, language, id;
  QByteArray text;
};

struct Font {
  // -1 while the table is not found; readFont fails unless both are set.
  qsizetype nameEntry = -1, headEntry = -1;  // their records in the table directory
  quint16 format = 0;
  QList<NameRecord> names;
  QList<QByteArray> languageTags;  // of a format 1 name table
};

bool isUtf16(quint16 platform) { return platform == 0 || platform == 3; }

std::optional<QString> decode(const NameRecord& r) {
  if (isUtf16(r.platform)) {
    if (r.text.size() % 2) return std::nullopt;
    QString s;
    for (qsizetype i = 0; i < r.text.size(); i += 2) s.append(QChar(u16(r.text, i)));
    return s;
  }
  if (r.platform == 1 && r.encoding == 0) return QString::fromLatin1(r.text);  // ASCII in practice
  return std::nullopt;
}

std::optional<QByteArray> encode(const NameRecord& r, const QString& s) {
  QByteArray out;
  if (isUtf16(r.platform)) {
    for (QChar c : s) append16(out, c.unicode());
    return out;
  }
  for (QChar c : s) {
    // A character past 0x7f cannot be stored in a one-byte record, so the record gets none.
    if (c.unicode() > 0x7f) return std::nullopt;
    out.append(char(c.unicode()));
  }
  return out;
}

// The table directory and the name table; none when the bytes are no single font or a table
// lies outside them.
std::optional<Font> readFont(const QByteArray& b) {
  if (b.size() < 12) return std::nullopt;
  const quint32 version = u32(b, 0);
  if (version != 0x00010000 && version != 0x4F54544F /* OTTO */ && version != 0x74727565 /* true */)
    return std::nullopt;
  const quint16 tables = u16(b, 4);
  if (12 + 16 * qsizetype(tables) > b.size()) return std::nullopt;
  Font font;
  for (quint16 i = 0; i < tables; ++i) {
    const qsizetype entry = 12 + 16 * qsizetype(i);
    const qint64 offset = u32(b, entry + 8), length = u32(b, entry + 12);
    // Offsets and lengths are read as 32-bit and summed in 64 bits, so a huge pair cannot wrap
    // past the check.
    if (offset + length > b.size()) return std::nullopt;
    const QByteArray tag = b.mid(entry, 4);
    if (tag == "name") font.nameEntry = entry;
    // The head table must hold the 4-byte checksum adjustment at offset 8.
    if (tag == "head" && length >= 12) font.headEntry = entry;
  }
  if (font.nameEntry < 0 || font.headEntry < 0) return std::nullopt;
  const qsizetype table = u32(b, font.nameEntry + 8), length = u32(b, font.nameEntry + 12);
  const QByteArray name = b.mid(table, length);
  if (name.size() < 6) return std::nullopt;
  font.format = u16(name, 0);
  const quint16 count = u16(name, 2);
  // Name header: format, record count, then the offset of the string storage.
  const qsizetype storage = u16(name, 4);
  auto stored = [&](qsizetype at, qsizetype size) -> std::optional<QByteArray> {
    if (storage + at + size > name.size()) return std::nullopt;
    return name.mid(storage + at, size);
  };
  if (font.format > 1 || 6 + 12 * qsizetype(count) > name.size()) return std::nullopt;
  for (quint16 i = 0; i < count; ++i) {
    const qsizetype at = 6 + 12 * qsizetype(i);
    // Each 12-byte record holds platform, encoding, language, name id, length, then offset into
    // storage.
    auto text = stored(u16(name, at + 10), u16(name, at + 8));
    if (!text) return std::nullopt;
    font.names.append({u16(name, at), u16(name, at + 2), u16(name, at + 4), u16(name, at + 6), *text});
  }
  // Format 1 adds, after the records, a count of language tags and a length and offset for each.
  if (font.format == 1) {
    const qsizetype at = 6 + 12 * qsizetype(count);
    if (at + 2 > name.size()) return std::nullopt;
    const quint16 tags = u16(name, at);
    if (at + 2 + 4 * qsizetype(tags) > name.size()) return std::nullopt;
    for (quint16 i = 0; i < tags; ++i) {
      auto tag = stored(u16(name, at + 4 + 4 * i), u16(name, at + 2 + 4 * i));
      if (!tag) return std::nullopt;
      font.languageTags.append(*tag);
    }
  }
  return font;
}

// The typographic family, else the family.
QString familyOf(const Font& font) {
  // Id 16 wins over id 1 whatever the record order; empty or unreadable texts are passed over, and
  // a font with neither yields an empty string.
  for (NameId id : {kTypographicFamily, kFamily})
    for (const NameRecord& r : font.names)
      if (r.id == id)
        if (auto s = decode(r); s && !s->isEmpty()) return *s;
  return {};
}

QByteArray nameTable(const Font& font) {
  // Rebuilds the table in the format read: each string is appended in turn, so storage offsets run
  // from 0 in record order.
  QByteArray records, storage;
  auto store = [&](const QByteArray& text) {
    append16(records, quint16(text.size()));
    append16(records, quint16(storage.size()));
    storage += text;
  };
  for (const NameRecord& r : font.names) {
    append16(records, r.platform);
    append16(records, r.encoding);
    append16(records, r.language);
    append16(records, r.id);
    store(r.text);
  }
  if (font.format == 1) {
    append16(records, quint16(font.languageTags.size()));
    for (const QByteArray& tag : font.languageTags) store(tag);
  }
  QByteArray table;
  append16(table, font.format);
  append16(table, quint16(font.names.size()));
  append16(table, quint16(6 + records.size()));
  return table + records + storage;
}

}  // namespace

QByteArray fontWithFamily(const QByteArray& bytes, const QString& family) {
  std::optional<Font> font = readFont(bytes);
  // An empty result means failure; loadKitFonts then registers the bytes unchanged.
  if (!font || family.isEmpty()) return {};
  const QString old = familyOf(*font);
  if (old.isEmpty()) return {};
  QList<NameRecord> names;
  qsizetype stored = 0;
  for (NameRecord r : std::as_const(font->names)) {
    const bool familyName = r.id == kFamily || r.id == kTypographicFamily || r.id == kWwsFamily;
    if (familyName || r.id == kFullName) {
      const std::optional<QString> text = decode(r);
      std::optional<QByteArray> renamed;
      // A name starting with the old family keeps its rest: Quicksand Bold becomes Quorbi Focus
      // Quicksand Bold.
      if (text && text->startsWith(old))
        renamed = encode(r, family + text->mid(old.size()));
      else if (familyName)
        renamed = encode(r, family);  // a family in another language: no other name may stay
      else
        renamed = r.text;
      if (!renamed) continue;  // not to be written in that record's encoding: dropped
      r.text = *renamed;
    }
    stored += r.text.size();
    names.append(r);
  }
  for (const QByteArray& tag : std::as_const(font->languageTags)) stored += tag.size();
  // Lengths and offsets in the table are 16-bit, so storage over 0xffff bytes cannot be written.
  if (stored > 0xffff) return {};
  font->names = names;

  // The new name table goes after the others; the directory points at it.
  QByteArray out = bytes;
  padTo4(out);
  const QByteArray table = nameTable(*font);
  const qsizetype at = out.size();
  out += table;
  padTo4(out);
  // The new table's checksum goes in first, because the whole-file sum below includes the
  // directory entry.
  put32(out, font->nameEntry + 4, tableSum(out, at, table.size()));
  put32(out, font->nameEntry + 8, quint32(at));
  put32(out, font->nameEntry + 12, quint32(table.size()));
  const qsizetype adjustment = u32(out, font->headEntry + 8) + 8;
  // The head's adjustment is zeroed before summing the file, then set so the whole file sums to
  // the format's fixed constant.
  put32(out, adjustment, 0);
  put32(out, adjustment, 0xB1B0AFBAu - tableSum(out, 0, out.size()));
  return out;
}

// Returns the registered name for a family, or the family unchanged when it was not renamed.
QString kitFontFamily(const QString& family) { return ownFamilies().value(family, family); }

int loadKitFonts() {
  // File names already registered, kept across calls so each file is added once.
  static QSet<QString> loaded;
  QStringList roots;
  const QString env = qEnvironmentVariable("QB_ASSETS_DIR");
  if (!env.isEmpty()) roots << env;
  const QString app = QCoreApplication::applicationDirPath();
  // Searched in order: QB_ASSETS_DIR, then assets beside, one and two folders above the
  // executable, then under QB_BUILD_DIR.
  roots << app + QStringLiteral("/assets") << app + QStringLiteral("/../assets") << app + QStringLiteral("/../../assets");
  const QString build = qEnvironmentVariable("QB_BUILD_DIR");
  if (!build.isEmpty()) roots << build + QStringLiteral("/assets");
  for (const QString& root : roots) {
    const QDir dir(root + QStringLiteral("/fonts"));
    if (!dir.exists()) continue;
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files);
    for (const QFileInfo& f : files) {
      if (loaded.contains(f.fileName())) continue;
      QFile file(f.absoluteFilePath());
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QByteArray bytes = file.readAll();
      // Under a name of their own: where a font of the same name is installed, Qt would
      // otherwise choose between its faces and these, weight by weight.
      const std::optional<Font> font = readFont(bytes);
      const QString family = font ? familyOf(*font) : QString();
      const QByteArray own = family.isEmpty() ? QByteArray() : fontWithFamily(bytes, kOwnPrefix + family);
      // Where renaming fails, the original bytes are registered under their own family.
      const int id = QFontDatabase::addApplicationFontFromData(own.isEmpty() ? bytes : own);
      if (id < 0) continue;
      loaded.insert(f.fileName());
      if (!own.isEmpty() && QFontDatabase::applicationFontFamilies(id).contains(kOwnPrefix + family))
        ownFamilies().insert(family, kOwnPrefix + family);
    }
    // The first folder holding any font file ends the search, even if none of its files loaded.
    if (!files.isEmpty()) break;
  }
  return static_cast<int>(loaded.size());
}
