#include "input/input.h"

#include "input/nested_archives.h"
#include "input/raw_image.h"
#include "input/stream_spool.h"

namespace d88 {

OpenedInput OpenInput(const char* path, Env* env) {
  OpenedInput input;
  OpenedImage opened = env->OpenImage(path);
  input.identity = opened.identity;
  if (opened.stream != nullptr) {
    opened.source = SpoolStream(opened.stream.get(), env, &input.failure);
    opened.stream.reset();
  } else if (opened.source == nullptr) {
    input.failure = InputFailure::FromSystem(opened.failure);
  }
  if (opened.source == nullptr) return input;
  input.archive = OpenNestedArchives(opened.source.get(), env, &input.failure);
  if (input.failure.failed()) return input;
  input.source = input.archive == nullptr ? PresentRaw2DAsD88(std::move(opened.source), &input.raw2D)
                                          : std::move(opened.source);
  return input;
}

}  // namespace d88
