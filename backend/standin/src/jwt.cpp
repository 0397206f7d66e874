/*
 * Signs and verifies HS256 tokens and supplies the random, hashing and comparison helpers around
 * them. signJwt base64url-encodes, without padding, a fixed header and the compact claims, then
 * appends an HMAC-SHA256 over "header.body". verifyJwt checks in a fixed order: the strict
 * alphabet, the decoding, the header's alg, the signature compared in constant time, and only then
 * the claims and exp. Claims are parsed only once the signature matches.
 */
#include "jwt.h"

#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

QByteArray base64Url(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

static QByteArray hmac(const QByteArray& data, const QByteArray& secret) {
  return QMessageAuthenticationCode::hash(data, secret, QCryptographicHash::Sha256);
}

QByteArray signJwt(const JsonValue& claims, const QByteArray& secret) {
  // The header text is fixed, so its encoded form is the same in every token this code signs.
  const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
  const QByteArray body = base64Url(QByteArray::fromStdString(claims.dump()));
  const QByteArray signingInput = header + "." + body;
  return signingInput + "." + base64Url(hmac(signingInput, secret));
}

std::expected<JsonValue, QString> verifyJwt(const QByteArray& token, const QByteArray& secret,
                                            qint64 nowSeconds) {
  const QList<QByteArray> parts = token.split('.');
  // Every refusal before the claims check gives this one text, so a caller cannot tell which step
  // failed.
  if (parts.size() != 3) return std::unexpected(QStringLiteral("JWSError JWSInvalidSignature"));
  // One spelling per token: unpadded base64url only, so that `=` or other bytes appended
  // do not make a second token that verifies.
  for (const QByteArray& part : parts)
    for (const char c : part)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
        return std::unexpected(QStringLiteral("JWSError JWSInvalidSignature"));
  const auto decode = [](const QByteArray& part) {
    return QByteArray::fromBase64Encoding(part, QByteArray::Base64UrlEncoding |
                                                    QByteArray::AbortOnBase64DecodingErrors);
  };
  const auto headerBytes = decode(parts[0]);
  const auto bodyBytes = decode(parts[1]);
  const auto signatureBytes = decode(parts[2]);
  if (!headerBytes || !bodyBytes || !signatureBytes)
    return std::unexpected(QStringLiteral("JWSError JWSInvalidSignature"));
  const QByteArray& body = bodyBytes.decoded;
  const QByteArray& signature = signatureBytes.decoded;
  const JsonValue h = JsonValue::parse(headerBytes.decoded.toStdString(), nullptr, false);
  if (h.is_discarded() || !h.is_object() || h.value("alg", "") != "HS256")
    return std::unexpected(QStringLiteral("JWSError JWSInvalidSignature"));
  // The MAC is computed over the two parts exactly as received, not over re-encoded bytes, so only
  // the sent spelling can verify.
  if (!constantTimeEquals(signature, hmac(parts[0] + "." + parts[1], secret)))
    return std::unexpected(QStringLiteral("JWSError JWSInvalidSignature"));
  JsonValue claims = JsonValue::parse(body.toStdString(), nullptr, false);
  if (claims.is_discarded() || !claims.is_object())
    return std::unexpected(QStringLiteral("JWSError JWSInvalidSignature"));
  const auto exp = claims.find("exp");
  if (exp != claims.end()) {
    if (!exp->is_number()) return std::unexpected(QStringLiteral("JWT expired"));
    // An exp equal to now already counts as expired, and an exp that is not a number is refused
    // with the same text.
    if (exp->get<double>() <= double(nowSeconds)) return std::unexpected(QStringLiteral("JWT expired"));
  }
  return claims;
}

QByteArray randomBytes(int count) {
  QByteArray out(count, Qt::Uninitialized);
  // fillRange writes whole 32-bit words. For count 50 it fills 12 words, which is 48 bytes, and
  // the loop below draws bytes 48 and 49 one at a time.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(out.data()), count / 4);
  for (int i = count - count % 4; i < count; ++i)
    out[i] = char(QRandomGenerator::system()->bounded(256));
  return out;
}

QByteArray sha256Hex(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
  // Only a length difference returns early; for equal lengths every byte's XOR is OR-ed in, so the
  // time taken does not depend on where the first difference lies.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}
