#include "input/input.h"

#include "input/stream_spool.h"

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
  input.archive = ArchiveReader::Open(opened.source.get(), env, &input.failure);
  if (!input.failure.failed()) input.source = std::move(opened.source);
  return input;
}
