#pragma once

#include <QString>

namespace kestrova {

// `text` with the user-info part of every http or https address in it (the "user:password@"
// before the host) replaced by "[REDACTED]": "http://user:pass@host/a.png" becomes
// "http://[REDACTED]@host/a.png". Everything else is left as it is.
QString redact_url_credentials(const QString& text);

}  // namespace kestrova
