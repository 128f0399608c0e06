#include "text/plausible_disk_words.h"

#include "text/messages.h"

namespace d88 {

Reason WhyNotD88(const NotD88Finding& finding) {
  if (!finding.notD88) return Reason();
  return NotD88Image(finding.fileSize, finding.anyHeader ? &finding.first : nullptr);
}

Reason WhyNotD88(D88Image& image) { return WhyNotD88(FindNotD88(image)); }

}  // namespace d88
