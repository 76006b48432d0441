#pragma once

#include <QString>

// One computer of the clinic in the load test: a desk, a doctor or a waiting-room display, as its own
// process. It signs in, keeps its live lists, acts at its pace until the run's end, then compares each
// live list with a fresh read and writes what it measured to a JSON file for the coordinator.
namespace pgload {

struct ClientSettings {
    QString role; // "desk", "doctor" or "display"
    int index = 0;
    QString url;
    QString project;
    int patients = 0;
    qint64 startMs = 0; // epoch milliseconds: first action
    qint64 endMs = 0;   // no action starts after this
    qint64 checkMs = 0; // the live lists are compared with the stored state
    int paceMs = 500;   // mean pause between a desk's actions (doctors 1.5x, displays 4x)
    QString outFile;
};

int runClinicClient(const ClientSettings& settings);

} // namespace pgload
