#ifndef PELLORIN_DATA_CLASS_REGISTRY_H_
#define PELLORIN_DATA_CLASS_REGISTRY_H_

#include <memory>
#include <variant>

#include "data/error_info.h"
#include "data/record.h"
#include "platform/guid.h"

// The class registry: turns a class identifier read from a stream into a new empty object of
// that class (docs/formats.md, "Error files"). The caller owns the object.
namespace pellorin {

// One object of a class the registry knows. The record alternative has no field definitions:
// it tells its class but cannot be read.
using TStreamObject = std::variant<std::unique_ptr<TReadDataRecord_Hash>, std::unique_ptr<TErrInfo>,
                                   std::unique_ptr<TErrGroup>, std::unique_ptr<TDatasetFieldDefList>>;

// A new empty object for the identifier; throws EStreamError "Unkown class id,id=<identifier>"
// (braced upper-case form) for any other identifier.
TStreamObject CreateByClassId(const TGuid& classId);

// The class identifier of the object's class.
const TGuid& ClassIdOf(const TStreamObject& object);

}  // namespace pellorin

#endif  // PELLORIN_DATA_CLASS_REGISTRY_H_
