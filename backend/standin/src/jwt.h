#pragma once
// HS256 JSON Web Tokens.

#include <QByteArray>
#include <QString>
#include <expected>

#include "json.h"

QByteArray base64Url(const QByteArray& bytes);

QByteArray signJwt(const JsonValue& claims, const QByteArray& secret);

// Checks the header, the signature and `exp` against `nowSeconds`; gives the claims.
std::expected<JsonValue, QString> verifyJwt(const QByteArray& token, const QByteArray& secret,
                                            qint64 nowSeconds);

// Random bytes from the system generator.
QByteArray randomBytes(int count);

// SHA-256 in hex, for the hashes of codes and refresh tokens.
QByteArray sha256Hex(const QByteArray& bytes);

bool constantTimeEquals(const QByteArray& a, const QByteArray& b);
