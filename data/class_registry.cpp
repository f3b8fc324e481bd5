/*
 * Maps class identifiers to new empty objects, and objects back to their identifiers, so that a
 * stream reader can choose what to build.
 */
#include "data/class_registry.h"

#include "platform/exception.h"
#include "platform/text.h"

namespace pellorin {

TStreamObject CreateByClassId(const TGuid& classId) {
  if (classId == IReadDataRecord::kClassId) return std::make_unique<TReadDataRecord_Hash>();
  if (classId == TErrInfo::kClassId) return std::make_unique<TErrInfo>();
  if (classId == TErrGroup::kClassId) return std::make_unique<TErrGroup>();
  if (classId == TDatasetFieldDefList::kClassId) return std::make_unique<TDatasetFieldDefList>();
  throw EStreamError(Format("Unkown class id,id=%s", {classId.ToString()}));
}

const TGuid& ClassIdOf(const TStreamObject& object) {
  // The case numbers are positions in TStreamObject, so its alternatives cannot be reordered
  // without changing them; index 3 falls to default.
  switch (object.index()) {
    case 0: return IReadDataRecord::kClassId;
    case 1: return TErrInfo::kClassId;
    case 2: return TErrGroup::kClassId;
    default: return TDatasetFieldDefList::kClassId;
  }
}

}  // namespace pellorin
