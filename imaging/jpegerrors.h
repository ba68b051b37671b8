#pragma once

#include <QString>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// How the program's libjpeg users stop it: by a longjmp, with libjpeg's words kept.
namespace morvane {

struct JpegErrors
{
    jpeg_error_mgr manager; // first, so that libjpeg's pointer to it leads back here
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX]; // libjpeg's text of the error or warning that stopped it
};

/// Sets up `errors` so that libjpeg jumps to `errors.jump` on any error, and on any warning
/// that means missing or damaged pixels when `strict`; it prints nothing. Returns the manager
/// for the `err` field of libjpeg's object.
jpeg_error_mgr *installJpegErrors(JpegErrors &errors, bool strict);

/// A libjpeg decompressor that stops on damage, destroyed with its owner.
class Decompressor
{
public:
    Decompressor() { info.err = installJpegErrors(errors, true); }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;

    jpeg_decompress_struct info {};
    JpegErrors errors {};
};

} // namespace morvane
