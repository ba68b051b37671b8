#include "jpegerrors.h"

// After jpeglib.h, which it needs; without JMESSAGE defined it declares the message codes.
#include <jerror.h>

namespace morvane {

namespace {

[[noreturn]] void onError(j_common_ptr info)
{
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Whether a warning leaves every pixel as the file means it. libjpeg goes on after a warning
// and patches what it could not read with grey, so every other warning refuses the picture.
//
// Accepted, the picture decodes exactly as libjpeg's own djpeg shows it:
// - JWRN_JFIF_MAJOR: a JFIF revision libjpeg does not know; the header is read all the same.
// - JWRN_ADOBE_XFORM: an Adobe marker with an unknown colour transform; the colours are then
//   taken as YCbCr (three components) or YCCK (four), as djpeg takes them.
// - JWRN_EXTRANEOUS_DATA: bytes skipped before a marker once the segment before it was read
//   whole; cameras and editors leave such padding in the header and after the last scan.
// Refused: JWRN_HIT_MARKER (a scan cut short by a marker), JWRN_JPEG_EOF (the file ends
// early), JWRN_HUFF_BAD_CODE and JWRN_ARITH_BAD_CODE (damaged entropy data),
// JWRN_MUST_RESYNC (a lost restart marker), JWRN_NOT_SEQUENTIAL and JWRN_BOGUS_PROGRESSION
// (scans that contradict each other), and any other code: each means missing or damaged
// pixels, or a code whose effect on them is not known.
bool isHarmless(int messageCode)
{
    switch (messageCode) {
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_EXTRANEOUS_DATA:
        return true;
    default:
        return false;
    }
}

// Level -1 is a warning; trace messages (level 0 and up) say nothing about the picture.
void onStrictMessage(j_common_ptr info, int level)
{
    if (level < 0 && !isHarmless(info->err->msg_code))
        onError(info);
}

void onMessage(j_common_ptr /*info*/, int /*level*/) { }

void onOutput(j_common_ptr /*info*/) { }

} // namespace

jpeg_error_mgr *installJpegErrors(JpegErrors &errors, bool strict)
{
    jpeg_error_mgr *manager = jpeg_std_error(&errors.manager);
    manager->error_exit = onError;
    manager->emit_message = strict ? onStrictMessage : onMessage;
    manager->output_message = onOutput;
    return manager;
}

} // namespace morvane
