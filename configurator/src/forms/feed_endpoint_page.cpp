/*
 * Lays out where a feed's files are sent: the FTP/SFTP host, login and directory with a test
 * button, then an HTTP URL, free-form headers and a VRG upload choice with their own test button.
 * ShowFeed copies the stored endpoint values into the fields. CheckEntries validates them, and
 * ApplyTo writes them back trimmed. The header box is only cleared here; ApplyTo writes nothing
 * from it, so text typed there never reaches the feed.
 */
#include "forms/feed_endpoint_page.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "connector/config_model.h"
#include "forms/entry_checks.h"
#include "forms/widget_factory.h"
#include "foundation/string_utils.h"
#include "ui/visual_utils.h"

namespace norvo {

TFeedEndpointPage::TFeedEndpointPage(QWidget* AParent) : QWidget(AParent) {
  setObjectName("pgEndPoint");
  // The rows stay together at the top; the room below stays empty.
  auto* outer = new QVBoxLayout(ScrolledContent(this));
  auto* layout = new QFormLayout;
  outer->addLayout(layout);
  outer->addStretch(1);
  edtFTPHost = Edit("edtFTPHost", "FTP server name or IP address");
  edtFTPUsername = Edit("edtFTPUsername", "FTP username");
  edtFTPPassword = Edit("edtFTPPassword", "FTP password");
  // Password echo masks the characters on screen only; the text is still read, trimmed and stored
  // as typed.
  edtFTPPassword->setEchoMode(QLineEdit::Password);
  edtFTPDirectory = Edit("edtFTPDirectory", "Directory on the FTP server");
  cbSFTP = Check("cbSFTP", "SFTP", "Check if the protocol is SFTP");
  edtRESTEndpoint = Edit("edtRESTEndpoint", "Protocol, domain, and optional resource name as an HTTP address");
  mmoRESTHeaders = Named(new QPlainTextEdit, "mmoRESTHeaders");
  mmoRESTHeaders->setToolTip("HTTP header names and values, separated with an equals sign (=)");
  // The cap keeps the header box at up to 90 pixels high instead of letting it take the form's
  // spare height.
  mmoRESTHeaders->setMaximumHeight(90);
  cbVRGUpload = Check("cbVRGUpload", "VRG multi-part form upload",
                      "Use VRG-style multi-part file upload protocol rather than standard multi-part");
  layout->addRow("FTP server:", edtFTPHost);
  layout->addRow("Username:", edtFTPUsername);
  layout->addRow("Password:", edtFTPPassword);
  layout->addRow("Directory:", edtFTPDirectory);
  btnTestFTP = Named(new QPushButton("Test"), "btnTestFTP");
  btnTestFTP->setToolTip("Log in to the FTP or SFTP server with the values above (SFTP: also upload a small test file)");
  auto* ftpRow = new QHBoxLayout;
  ftpRow->addWidget(cbSFTP);
  ftpRow->addStretch(1);
  ftpRow->addWidget(btnTestFTP);
  // The empty label puts the SFTP box and its test button in the field column, under the
  // directory.
  layout->addRow("", ftpRow);
  layout->addRow("URL:", edtRESTEndpoint);
  layout->addRow("Headers:", mmoRESTHeaders);
  btnTestHttp = Named(new QPushButton("Test"), "btnTestHttp");
  btnTestHttp->setToolTip("Post a sample sale document to the URL above");
  auto* httpRow = new QHBoxLayout;
  httpRow->addWidget(cbVRGUpload);
  httpRow->addStretch(1);
  httpRow->addWidget(btnTestHttp);
  layout->addRow("", httpRow);
}

void TFeedEndpointPage::ShowFeed(const TFeedConfig& f) {
  // Values are trimmed on the way in as well as on the way out, so a stored value with stray
  // spaces shows, and is saved again, without them.
  edtFTPHost->setText(QStr(Trim(f.FTPHost)));
  edtFTPUsername->setText(QStr(Trim(f.FTPUsername)));
  edtFTPPassword->setText(QStr(Trim(f.FTPPassword)));
  edtFTPDirectory->setText(QStr(Trim(f.FTPDirectory)));
  cbSFTP->setChecked(f.SFTP);
  edtRESTEndpoint->setText(QStr(Trim(f.RESTEndpoint)));
  cbVRGUpload->setChecked(f.VRGUpload);
  // The headers are stored nowhere: each feed starts without those of the one shown before.
  mmoRESTHeaders->clear();
}

bool TFeedEndpointPage::CheckEntries(QWidget* AWindow) {
  // The first field that cannot be stored stops the check, so the user hears about one field at a
  // time, in the order of this list. The FTP host's own check runs only after all five fields
  // pass.
  for (QLineEdit* edit : {edtFTPHost, edtFTPUsername, edtFTPPassword, edtFTPDirectory, edtRESTEndpoint})
    if (!CheckStorableEntry(AWindow, edit, edit->text())) return false;
  return CheckFTPServerEntry(AWindow, edtFTPHost);
}

void TFeedEndpointPage::ApplyTo(TFeedConfig& f) const {
  f.FTPHost = Trim(StdStr(edtFTPHost->text()));
  f.FTPUsername = Trim(StdStr(edtFTPUsername->text()));
  f.FTPPassword = Trim(StdStr(edtFTPPassword->text()));
  f.FTPDirectory = Trim(StdStr(edtFTPDirectory->text()));
  // Check box states are taken as they are; only the text fields are trimmed.
  f.SFTP = cbSFTP->isChecked();
  f.RESTEndpoint = Trim(StdStr(edtRESTEndpoint->text()));
  f.VRGUpload = cbVRGUpload->isChecked();
}

}  // namespace norvo
