#include "tool/plausible_disk.h"

#include "tool/messages.h"

std::string WhyNotD88(const NotD88Finding& finding) {
  if (!finding.notD88) return "";
  return NotD88Image(finding.fileSize, finding.anyHeader ? &finding.first : nullptr);
}

std::string WhyNotD88(D88Image& image) { return WhyNotD88(FindNotD88(image)); }
