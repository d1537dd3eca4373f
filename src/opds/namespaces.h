#pragma once

// The fixed names of the catalog format and of OpenSearch, as reading programs know them: the
// namespaces of the feeds and the link relations they act on, byte for byte as the formats'
// publishers named them (a reader that does not find them ignores the feed). Written here once.
namespace opds {

constexpr char CatalogNamespace[] = "http://opds-spec.org/2010/catalog";
constexpr char AcquisitionRel[] = "http://opds-spec.org/acquisition";
constexpr char SortNewRel[] = "http://opds-spec.org/sort/new";
constexpr char OpenSearchNamespace[] = "http://a9.com/-/spec/opensearch/1.1/";

} // namespace opds
