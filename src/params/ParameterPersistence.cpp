// Saving and loading the parameter set: the settings database (table
// ConfigParameters, one row per persistent parameter: id and text form) and a
// small XML file of the persistent parameters.

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <tinyxml2.h>

#include "params/CncDb.h"
#include "params/MachineParameters.h"
#include "platform/AtomicFile.h"

namespace {

constexpr const char* kSaveFailed = "Erro al salvar a configuração.";

std::string EscapeXml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // Written literally, a reader normalises these inside an attribute (a
      // carriage return becomes a line feed, or all three become blanks).
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// The parameter an XML element names: the one with its id, or one named in the
// element that had that id before it was renumbered.
ParameterBase* FindForImport(const MachineParameters& params, const std::string& name, int id) {
  ParameterBase* byId = params.Find(id);
  if (byId != nullptr && byId->name == name) return byId;
  struct FormerId {
    const char* name;
    int id;
  };
  static constexpr FormerId kFormerIds[] = {
#define ZU_FORMER_ID_ROW(parameter, formerId) {#parameter, formerId},
      ZU_FORMER_PARAMETER_IDS(ZU_FORMER_ID_ROW)
#undef ZU_FORMER_ID_ROW
  };
  for (const FormerId& former : kFormerIds) {
    if (former.id != id || name != former.name) continue;
    for (ParameterBase* p : params.ParameterList()) {
      if (p->name == name) return p;
    }
  }
  return nullptr;
}

}  // namespace

StoredValueError::StoredValueError(int id_, const std::string& name_, const std::string& value_,
                                   const std::string& reason)
    : std::runtime_error("parameter " + std::to_string(id_) + " " + name_ + ": \"" + value_ + "\" (" + reason + ")"),
      id(id_),
      name(name_),
      value(value_) {}

void MachineParameters::LoadFromDb(CncDb& db) {
  for (const auto& [id, text] : db.ReadConfigParameters()) {
    ParameterBase* parameter = Find(id);
    if (parameter == nullptr || !parameter->IsPersistent()) continue;
    try {
      parameter->FromString(text, -1);
    } catch (const std::exception& e) {
      // The parser's own words name neither the parameter nor its value.
      throw StoredValueError(id, parameter->name, text, e.what());
    }
  }
}

void MachineParameters::SaveToDb(CncDb& db) {
  CncDb::Transaction transaction(db);
  WriteToDb(db);
  transaction.Commit();
}

void MachineParameters::WriteToDb(CncDb& db) {
  const std::vector<ParameterBase*> list = parameterList_;
  for (const ParameterBase* parameter : list) {
    if (!parameter->IsPersistent() || !parameter->modified.load()) continue;
    if (!db.WriteConfigParameter(parameter->id, parameter->ToString(-1))) {
      throw std::runtime_error(kSaveFailed);
    }
  }
}

void MachineParameters::ExportXml(const std::string& path) const {
  std::string text = "<parameters>\n";
  for (const ParameterBase* parameter : parameterList_) {
    if (!parameter->IsPersistent()) continue;
    text += "<param name=\"" + EscapeXml(parameter->name) + "\" id=\"" + std::to_string(parameter->id) +
            "\" value=\"" + EscapeXml(parameter->ToString(-1)) + "\" />\n";
  }
  text += "</parameters>\n";

  std::string reason;
  if (!platform::SaveFileAtomically(path, text, &reason)) {
    throw std::runtime_error("Não foi possível gravar o arquivo de configuração (" + path + "): " + reason);
  }
}

void MachineParameters::ImportXml(const std::string& path) {
  tinyxml2::XMLDocument document;
  const tinyxml2::XMLError error = document.LoadFile(path.c_str());
  if (error == tinyxml2::XML_ERROR_FILE_NOT_FOUND) {
    throw std::runtime_error("Arquivo de configuração não encontrado (" + path + ").");
  }
  if (error != tinyxml2::XML_SUCCESS) {
    throw std::runtime_error("Arquivo de configuração invalido! (codigo: " +
                             std::to_string(static_cast<int>(error)) + ").");
  }
  const tinyxml2::XMLElement* root = document.FirstChildElement();
  if (root == nullptr) {
    throw std::runtime_error("Arquivo de configuração invalido! (codigo: " +
                             std::to_string(static_cast<int>(tinyxml2::XML_ERROR_EMPTY_DOCUMENT)) + ").");
  }

  // Every element is checked and parsed into a scratch set first, so a file
  // with any bad element changes nothing here.
  const auto scratch = std::make_unique<MachineParameters>();
  std::vector<std::pair<ParameterBase*, std::string>> accepted;
  for (const tinyxml2::XMLElement* element = root->FirstChildElement(); element != nullptr;
       element = element->NextSiblingElement()) {
    const std::string elementName = element->Name();
    if (elementName != "param") {
      throw std::runtime_error("Config unknown xml element '" + elementName + "'.");
    }
    const char* nameAttribute = element->Attribute("name");
    const char* valueAttribute = element->Attribute("value");
    const std::string name = nameAttribute != nullptr ? nameAttribute : "";
    const std::string text = valueAttribute != nullptr ? valueAttribute : "";
    int id = -1;
    if (element->QueryIntAttribute("id", &id) != tinyxml2::XML_SUCCESS) id = -1;
    if (name.empty()) throw std::runtime_error("Config parameter field 'name' not found");
    if (id == -1) throw std::runtime_error("Config parameter field 'id' not found");

    ParameterBase* trial = FindForImport(*scratch, name, id);
    if (trial == nullptr || !trial->IsPersistent()) {
      throw std::runtime_error("Config parameter '" + name + "' with id " + std::to_string(id) +
                               " is not a saved parameter of this machine.");
    }
    try {
      trial->FromString(text, -1);
    } catch (const std::exception& e) {
      throw std::runtime_error("Config parameter '" + name + "' has an invalid value '" + text + "' (" +
                               e.what() + ").");
    }
    accepted.emplace_back(FindForImport(*this, name, id), text);
  }
  // The same texts parsed into the same classes above, so these cannot fail.
  for (const auto& [parameter, text] : accepted) parameter->FromString(text, -1);
}
