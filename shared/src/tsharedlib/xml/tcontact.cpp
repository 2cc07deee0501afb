/*
 * Derives a contact's full name and two status flags from its text fields.
 */
#include "xml/tcontact.h"

std::string TContact::fullName() const
{
    return firstName.get() + " " + lastName.get();
}

bool TContact::isThirdStatusDigitOdd() const
{
    // The size is tested before indexing, so a short status gives false.
    const std::string& text = status.get();
    return text.size() >= 3 && (text[2] == '1' || text[2] == '3');
}

bool TContact::isFirstStatusDigitOne() const
{
    return !status.get().empty() && status.get()[0] == '1';
}
