#pragma once

// The raw encodings that path building compares byte for byte.

#include <string>

typedef struct x509_st X509;

namespace dravo::certcheck {

std::string SubjectDer(X509* certificate);
std::string IssuerDer(X509* certificate);

}  // namespace dravo::certcheck
