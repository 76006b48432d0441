#pragma once
// Puts the workspace's own parts into the frame's slots: the patient tab strip, the ribbon, the queue panel
// and the tools panel, each following the workspace controller and calling the screen's actions.

#include "platform/cloud/database.h"

namespace widgets {

class VisitWorkspace;

// The queue panel follows the clinic's queue of today across midnight; the visit picker and the tooth chart
// read the same clinic.
void plugWorkspaceParts(VisitWorkspace* frame, cloud::Database database);

} // namespace widgets
