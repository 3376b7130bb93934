#pragma once

// One engine per connection type: which facts an action needs and which requests or steps
// it consists of. The runtime does everything else (results, live gates, execution).
// Only the API engine (and the CMS engine with an API address) plans real HTTP requests
// and reads credentials, which it places in request headers only.

#include "core/connectors/connector_runtime.h"

#include <utility>
#include <vector>

namespace kestrova {

class ApiConnectorEngine : public BaseConnectorEngine {
public:
    using BaseConnectorEngine::BaseConnectorEngine;

    // Details keys tried in order for each action's endpoint; the first filled one wins.
    static const std::vector<std::pair<ConnectorAction, QStringList>> endpoint_by_action;

    QString connection_type() const override { return QStringLiteral("api"); }
    QStringList missing_for_action(ConnectorAction action) override;
    std::vector<RuntimeRequest> build_requests(ConnectorAction action, const std::vector<InventoryItem>& items) override;

    // The trimmed endpoint of the action, empty when no key is filled.
    QString endpoint_for(ConnectorAction action) const;
    // The action's `{action}_method` detail, else its default; upper case.
    QString method_for(ConnectorAction action) const;
    // Accept, Content-Type and the authentication header chosen by auth_type.
    TextMap request_headers() const;
    QString request_url(ConnectorAction action) const;
    // HTTP client used to download image references of uploads.
    void set_image_http_client(HttpClient* client) { image_http_ = client; }

protected:
    QStringList api_missing_for_action(ConnectorAction action) const;
    std::vector<RuntimeRequest> api_build_requests(ConnectorAction action, const std::vector<InventoryItem>& items);

private:
    HttpClient* image_http_ = nullptr;
};

class CmsConnectorEngine : public ApiConnectorEngine {
public:
    using ApiConnectorEngine::ApiConnectorEngine;
    QString connection_type() const override { return QStringLiteral("cms"); }
    QStringList missing_for_action(ConnectorAction action) override;
    std::vector<RuntimeRequest> build_requests(ConnectorAction action, const std::vector<InventoryItem>& items) override;
    QStringList observations_for_plan(ConnectorAction action) const override;

private:
    bool has_api_base() const;
};

class DashboardConnectorEngine : public BaseConnectorEngine {
public:
    using BaseConnectorEngine::BaseConnectorEngine;

    // Keys each action needs besides login_url and product_page_hint.
    static const std::vector<std::pair<ConnectorAction, QStringList>> selector_by_action;

    QString connection_type() const override { return QStringLiteral("dashboard"); }
    QStringList missing_for_action(ConnectorAction action) override;
    std::vector<RuntimeRequest> build_requests(ConnectorAction action, const std::vector<InventoryItem>& items) override;
};

class FileConnectorEngine : public BaseConnectorEngine {
public:
    using BaseConnectorEngine::BaseConnectorEngine;
    QString connection_type() const override { return QStringLiteral("file_import"); }
    QStringList missing_for_action(ConnectorAction action) override;
    std::vector<RuntimeRequest> build_requests(ConnectorAction action, const std::vector<InventoryItem>& items) override;
};

class DirectConnectorEngine : public BaseConnectorEngine {
public:
    using BaseConnectorEngine::BaseConnectorEngine;
    QString connection_type() const override { return QStringLiteral("direct"); }
    QStringList missing_for_action(ConnectorAction action) override;
    std::vector<RuntimeRequest> build_requests(ConnectorAction action, const std::vector<InventoryItem>& items) override;
};

class EmailConnectorEngine : public BaseConnectorEngine {
public:
    using BaseConnectorEngine::BaseConnectorEngine;
    QString connection_type() const override { return QStringLiteral("email"); }
    QStringList missing_for_action(ConnectorAction action) override;
    std::vector<RuntimeRequest> build_requests(ConnectorAction action, const std::vector<InventoryItem>& items) override;
};

class ManualConnectorEngine : public BaseConnectorEngine {
public:
    using BaseConnectorEngine::BaseConnectorEngine;
    QString connection_type() const override { return QStringLiteral("manual"); }
    std::vector<RuntimeRequest> build_requests(ConnectorAction action, const std::vector<InventoryItem>& items) override;
};

class CustomConnectorEngine : public BaseConnectorEngine {
public:
    using BaseConnectorEngine::BaseConnectorEngine;
    QString connection_type() const override { return QStringLiteral("custom"); }
    QStringList missing_for_action(ConnectorAction action) override;
    std::vector<RuntimeRequest> build_requests(ConnectorAction action, const std::vector<InventoryItem>& items) override;
};

}  // namespace kestrova
