#pragma once
// The feed editor's "Endpoint" page: the FTP/SFTP server and the HTTP endpoint the feed's files
// go to, each with its test.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace norvo {

class TFeedConfig;

class TFeedEndpointPage : public QWidget {
 public:
  explicit TFeedEndpointPage(QWidget* AParent = nullptr);

  void ShowFeed(const TFeedConfig& AFeed);
  bool CheckEntries(QWidget* AWindow);
  // The endpoint settings as shown (trimmed).
  void ApplyTo(TFeedConfig& AFeed) const;

  QLineEdit* edtFTPHost;
  QLineEdit* edtFTPUsername;
  QLineEdit* edtFTPPassword;
  QLineEdit* edtFTPDirectory;
  QCheckBox* cbSFTP;
  QLineEdit* edtRESTEndpoint;
  QPlainTextEdit* mmoRESTHeaders;
  QCheckBox* cbVRGUpload;
  QPushButton* btnTestFTP;
  QPushButton* btnTestHttp;
};

}  // namespace norvo
