#pragma once

#include "platform/cloud/document_ref.h"
#include "platform/cloud/value.h"

#include <QCoroTask>

namespace cloud {

// Writes the document only where none is stored when the write is applied: one already there (made
// meanwhile by another client, or changed since) stays as it is. Unlike a transaction it needs no answer
// from the server to be made: while the server is out of reach it is kept, sent later and applied then by
// the same rule, so a replay never makes a second one.
QCoro::Task<void> createIfMissing(const DocumentRef& ref, const ValueMap& data);

} // namespace cloud
