// SPDX-License-Identifier: MIT
// Texts that belong to an installation: the support desk, the maker, the web site.
#pragma once

#include <QString>

// Read from "contact.ini" beside the program (section [CONTACT]); what the file does not
// name keeps a neutral text, so a fresh installation shows no one's address by mistake.
struct InstallationTexts {
    QString OrgName;  // name of the support desk
    QString Address;  // postal address
    QString Tel;      // telephone numbers
    QString Hours;    // opening hours
    QString Email;    // e-mail address of the support desk; empty: none
    QString WebHost;  // host of the maker's web site
    QString WebText;  // what the web site offers, one line
    QString Maker;    // the maker's name line
    QString Provider; // the providing organisation

    // The product page: https, the host, path "/kirobe/".
    QString webUrl() const;

    static InstallationTexts load();
    static QString fileName();
};

// The file version of the running program file as "a.b.c.d", or the empty text when it has
// no version block.
QString GetExeVersionText();
