// File error codes sent to the page as the message of a failed file operation.
#pragma once

enum TSRFileError : int {
    FileErrorNotFound = 1,
    FileErrorSecurity = 2,
    FileErrorAbort = 3,
    FileErrorNotReadable = 4,
    FileErrorEncoding = 5,
    FileErrorNoModificationAllowed = 6,
    FileErrorInvalidState = 7,
    FileErrorSyntax = 8,
    FileErrorInvalidModification = 9,
    FileErrorQuotaExceeded = 10,
    FileErrorTypeMismatch = 11,
    FileErrorPathExists = 12,
};
