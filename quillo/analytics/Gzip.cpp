/*
 * Compresses and decompresses byte arrays with zlib, growing one output buffer as zlib fills it
 * and turning any zlib failure into a GzipError. gzipped calls deflate with Z_FINISH until the
 * stream ends, adding a fixed chunk each time the output runs full. gunzipped decodes one gzip
 * member per pass, each with a fresh inflate stream, and appends every member to the same buffer.
 * fromZlib maps a return code to a kind and keeps zlib's message only when it is readable text.
 */
#include "Gzip.h"

#include <algorithm>
#include <zlib.h>

namespace analytics {

namespace {

constexpr qsizetype kChunk = 16384;

} // namespace

GzipError GzipError::fromZlib(int code, const char* message)
{
    GzipError error;
    error.code = code;
    switch (code) {
    case Z_STREAM_ERROR:
        error.kind = Kind::stream;
        break;
    case Z_DATA_ERROR:
        error.kind = Kind::data;
        break;
    case Z_MEM_ERROR:
        error.kind = Kind::memory;
        break;
    case Z_BUF_ERROR:
        error.kind = Kind::buffer;
        break;
    case Z_VERSION_ERROR:
        error.kind = Kind::version;
        break;
    default:
        error.kind = Kind::unknown;
        break;
    }
    const QString text = message ? QString::fromUtf8(message) : QString();
    // A null or empty message, or one that did not decode as UTF-8 (it holds replacement
    // characters), is replaced by a fixed text.
    error.message = text.isEmpty() || text.contains(QChar::ReplacementCharacter) ? QStringLiteral("Unknown gzip error")
                                                                                 : text;
    return error;
}

std::optional<QByteArray> gzipped(const QByteArray& data, CompressionLevel level, int windowBits, GzipError* error)
{
    // Empty input never reaches zlib, so an empty body stays empty instead of becoming a bare gzip
    // header and trailer.
    if (data.isEmpty())
        return QByteArray();

    z_stream stream{};
    int status = deflateInit2(&stream, level.rawValue, Z_DEFLATED, windowBits, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) {
        if (error)
            *error = GzipError::fromZlib(status, stream.msg);
        return std::nullopt;
    }

    QByteArray out;
    out.reserve(kChunk);
    do {
        // On the first pass the buffer is empty, so it grows to 16384 bytes; later it grows by
        // 16384 only once zlib has filled it. A 40000-byte result takes buffers of 16384, 32768
        // and 49152 bytes and is then trimmed.
        if (qsizetype(stream.total_out) >= out.size())
            out.resize(out.size() + kChunk);
        // The pointers are rebuilt from the running totals on every pass because resize may move
        // the buffer.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData())) + stream.total_in;
        stream.avail_in = uInt(data.size() - qsizetype(stream.total_in));
        stream.next_out = reinterpret_cast<Bytef*>(out.data()) + stream.total_out;
        stream.avail_out = uInt(out.size() - qsizetype(stream.total_out));
        status = deflate(&stream, Z_FINISH);
        stream.next_in = nullptr;
        stream.next_out = nullptr;
    } while (stream.avail_out == 0 && status != Z_STREAM_END);

    const int endStatus = deflateEnd(&stream);
    // Success needs both a finished stream and a clean deflateEnd.
    if (endStatus != Z_OK || status != Z_STREAM_END) {
        if (error)
            *error = GzipError::fromZlib(status, stream.msg);
        return std::nullopt;
    }
    out.resize(qsizetype(stream.total_out));
    return out;
}

std::optional<QByteArray> gunzipped(const QByteArray& data, int windowBits, GzipError* error)
{
    if (data.isEmpty())
        return QByteArray();

    // The buffer starts at twice the input size and grows by half the input size, but by no less
    // than 64 bytes. A 100-byte input starts at 200 and grows by 64; a 1000-byte input starts at
    // 2000 and grows by 500.
    const qsizetype half = std::max<qsizetype>(data.size() / 2, 64);
    QByteArray out;
    out.resize(data.size() * 2);
    qsizetype produced = 0;
    qsizetype consumed = 0;
    int status = Z_OK;
    while (consumed < data.size()) {
        // One gzip member per pass; concatenated members continue into the same buffer.
        z_stream stream{};
        // The default window bits (15 + 32) let zlib detect a gzip or zlib header by itself.
        status = inflateInit2(&stream, windowBits);
        if (status != Z_OK) {
            if (error)
                *error = GzipError::fromZlib(status, stream.msg);
            return std::nullopt;
        }
        do {
            if (produced + qsizetype(stream.total_out) >= out.size())
                out.resize(out.size() + half);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData())) + consumed + stream.total_in;
            stream.avail_in = uInt(data.size() - consumed - qsizetype(stream.total_in));
            stream.next_out = reinterpret_cast<Bytef*>(out.data()) + produced + stream.total_out;
            stream.avail_out = uInt(out.size() - produced - qsizetype(stream.total_out));
            // Inflate returns Z_OK while it is still working. The loop ends on Z_STREAM_END at the
            // end of a member, or on any error, such as Z_BUF_ERROR for truncated input.
            status = inflate(&stream, Z_SYNC_FLUSH);
        } while (status == Z_OK);
        // The error is built while the stream is still intact, before inflateEnd releases its
        // state.
        const GzipError failure = GzipError::fromZlib(status, stream.msg);
        const int endStatus = inflateEnd(&stream);
        if (endStatus != Z_OK || status != Z_STREAM_END) {
            if (error)
                *error = failure;
            return std::nullopt;
        }
        // The next member starts where this one ended. Trailing bytes that are not a valid member
        // make the next pass fail, so the whole call returns none.
        consumed += qsizetype(stream.total_in);
        produced += qsizetype(stream.total_out);
    }
    out.resize(produced);
    return out;
}

bool isGzipped(const QByteArray& data) { return data.size() >= 2 && uchar(data[0]) == 0x1f && uchar(data[1]) == 0x8b; }

} // namespace analytics
