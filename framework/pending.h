// Operations whose subsystem is still to be written call not_built: it logs
// "<operation> is not built yet" so a trace shows what a request reached.
// Each file under framework/pending/ holds one subsystem's placeholders and
// disappears when that subsystem lands.
#pragma once

int not_built(const char *operation); // returns 0
