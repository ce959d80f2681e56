#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Gzip compression of upload bodies over zlib.
namespace analytics {

namespace Gzip {
inline constexpr int maxWindowBits = 15; // zlib's MAX_WBITS; +16 asks for a gzip wrapper
}

struct CompressionLevel {
    qint32 rawValue;
    static constexpr qint32 noCompression = 0;
    static constexpr qint32 bestSpeed = 1;
    static constexpr qint32 bestCompression = 9;
    static constexpr qint32 defaultCompression = -1;
};

struct GzipError {
    enum class Kind { unknown, stream, data, memory, buffer, version };
    Kind kind = Kind::unknown;
    int code = 0; // the zlib return code; tells two `unknown` kinds apart
    QString message;

    static GzipError fromZlib(int code, const char* message);
    bool sameKind(const GzipError& other) const
    {
        return kind == other.kind && (kind != Kind::unknown || code == other.code);
    }
};

// Compresses with deflate and Z_FINISH; window bits 31 writes a gzip header and trailer.
// Empty input gives empty output without calling zlib. None on failure, with the error.
std::optional<QByteArray> gzipped(const QByteArray& data,
    CompressionLevel level = {CompressionLevel::defaultCompression}, int windowBits = Gzip::maxWindowBits + 16,
    GzipError* error = nullptr);
// The reverse, for tests and tools; concatenated gzip members decode into one buffer.
std::optional<QByteArray> gunzipped(const QByteArray& data, int windowBits = Gzip::maxWindowBits + 32,
    GzipError* error = nullptr);
// True when the bytes start with the gzip magic 1f 8b.
bool isGzipped(const QByteArray& data);

} // namespace analytics
