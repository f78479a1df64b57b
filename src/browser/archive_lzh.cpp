#include "browser/archive_detect.h"

namespace kelmo {

// Not read yet: no file is taken for this format.
int ReadLzhFrom(ArchiveSource&, std::unique_ptr<Collection>* root, bool, const ArchiveProgress&) {
  if (root) root->reset();
  return kArchiveNotFormat;
}

}  // namespace kelmo
