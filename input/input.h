// An input as the command line names it, opened once: a bare D88 image, or
// an archive whose members are the images. The file is opened through the
// system layer; a stream (a pipe, a FIFO, standard input) is first read in
// full into a spool file (input/stream_spool.h); what begins with an
// archive's signature is an archive (input/signature.h), and anything else
// a bare image. A bare image that is a raw 2D image is presented as the D88
// image it stands for (input/raw_image.h).

#ifndef D88EXTRACT_INPUT_INPUT_H_
#define D88EXTRACT_INPUT_INPUT_H_

#include <memory>

#include "input/archive_reader.h"
#include "input/input_failure.h"
#include "system/env.h"
#include "system/source.h"

namespace d88 {

struct OpenedInput {
  // The input's bytes: the image itself, or the archive's bytes, which
  // `archive` reads (so it is declared after them, to go first).
  std::unique_ptr<Source> source;
  std::unique_ptr<ArchiveReader> archive;  // nullptr for a bare image
  FileIdentity identity;                   // which file it is, where known
  bool raw2D = false;                      // a bare raw 2D image, read as D88
  InputFailure failure;                    // why it cannot be read; then source is nullptr

  bool opened() const { return source != nullptr; }
};

OpenedInput OpenInput(const char* path, Env* env);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_INPUT_H_
