#pragma once

#include "screens/patient_record/record_hooks.h"

class QWidget;

namespace screens {

// The patient record's ways into the assistant: the summary dialog over the visits the record has loaded
// (no visits: "NO_DATA"), and the chat page about its patient.
void openRecordAiSummary(QWidget* parent, AiRecordRequest request);
void openRecordAiChat(QWidget* parent, AiRecordRequest request);

} // namespace screens
