#pragma once

#include <QString>

namespace platform {

// Whose files a window writes: the clinic (its cloud project) and the account signed in to it.
struct LocalOwner {
    QString projectId;
    QString uid;

    friend bool operator==(const LocalOwner&, const LocalOwner&) = default;
};

// Where what one clinic, or one person in one clinic, keeps on this computer. Several clinics and accounts
// may use one computer: what someone typed or a patient's data is never kept where another clinic or
// account would read it. Folders are the owner's only (0700), made when asked for.
//
//   <support>/clinics/<project id>/                       the clinic's own (exported forms)
//   <support>/clinics/<project id>/accounts/<account>/    one person's own (dictionary, visit-save journal)
//   <support>/clinics/<project id>/accounts/<account>/tmp files given to other programs (shared PDFs, scans)
class LocalPlaces {
public:
    static QString clinicFolder(const QString& projectId);
    static QString accountFolder(const LocalOwner& owner);
    // Files handed to other programs (a shared PDF, a scan or photo before it is sent), per account.
    static QString temporaryFolder(const LocalOwner& owner);
    // The folder name of an account: a digest of its id, so an id of any form makes a plain name.
    static QString accountName(const QString& uid);

    // The preference keys (preferences.ini) of what a clinic's people chose for the clinic, and of what one
    // person chose for themselves in one clinic: "clinics.<project>.<key>", "clinics.<project>.<account>.<key>".
    static QString clinicPreference(const QString& projectId, const QString& key);
    static QString accountPreference(const LocalOwner& owner, const QString& key);
};

} // namespace platform
