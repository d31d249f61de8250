// The quick scan of OME-XML descriptions reads what expat reads, or leaves the document to it.
#include "io_test_util.h"

#include "io/ome_xml.h"
#include "work_meter.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace {

using qub::detail::OmeImages;

// Everything the walk gives, as text: two results are the same when their texts are.
std::string Summary(const OmeImages& im) {
  std::ostringstream s;
  s << "here " << im.here << " size " << im.sizeZ << ' ' << im.sizeC << ' ' << im.sizeT << " order "
    << std::string(im.order, 3) << " samples " << im.samples << ' ' << im.otherSamples << " um "
    << im.pixelSize.microns[0] << ' ' << im.pixelSize.microns[1] << ' ' << im.pixelSize.microns[2] << " problem ["
    << im.pixelSize.problem << "] planes [" << im.planesProblem << "] runs";
  for (const auto& r : im.runs)
    s << " (" << r.ifd << (r.ifdGiven ? "" : "?") << ' ' << r.z << ' ' << r.c << ' ' << r.t << ' ' << r.count << ')';
  return s.str();
}

const std::string kFile = "/data/b.ome.tif";

// A document with what writers put in: a declaration, comments, a processing instruction,
// prefixes, references in values, a UUID in character data and CDATA, line ends of both kinds.
std::string Rich(const std::string& inside = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n<!-- by hand -->\n"
         "<ome:OME xmlns:ome=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\" UUID=\"urn:uuid:AB-1\">\n"
         " <ome:Image ID=\"Image:0\" Name=\"a &amp; b &lt;c&gt; &#x3bc;\">\n"
         "  <ome:Pixels DimensionOrder='XYCZT' SizeZ=\"&#52;\" SizeC=\"1\" SizeT = '2' "
         "PhysicalSizeX=\"0.5\" PhysicalSizeXUnit=\"\xc2\xb5m\" PhysicalSizeY=\" 0.5\" PhysicalSizeZ=\"2\">\n"
         "   <ome:Channel ID=\"Channel:0:0\" SamplesPerPixel=\"1\"/><?writer note?>\n"
         "   <ome:TiffData IFD=\"0\" FirstT=\"1\" PlaneCount=\"4\"><ome:UUID FileName=\"C:\\x\\b.ome.tif\">"
         "urn:uuid:ab-1</ome:UUID></ome:TiffData>\n"
         "   <ome:TiffData IFD=\"2\" FirstZ=\"1\"><ome:UUID FileName=\"a.ome.tif\"><![CDATA[urn:uuid:ab-1]]></ome:UUID>"
         "</ome:TiffData>\n"
         "   <ome:TiffData IFD=\"4\" FirstZ=\"3\" PlaneCount=\"1\"><ome:UUID>\r\n urn:uuid:&#x41;B-1\r\n</ome:UUID>"
         "</ome:TiffData>\n" +
         inside +
         "   <ome:Plane TheZ=\"0\" TheC=\"0\" TheT=\"0\" DeltaT=\"0.5\"/>\n"
         "  </ome:Pixels>\n </ome:Image>\n</ome:OME>\n<!-- end -->\n";
}

// Documents the scan reads (the same as expat) and documents it leaves to expat: faults expat
// reports, and what only expat reads right.
TEST(OmeXml, QuickScanReadsAsExpatOrLeavesTheDocumentToIt) {
  const std::string pixels = "<OME><Image><Pixels SizeZ=\"2\" PhysicalSizeX=\"0.5\">";
  const std::string tail = "</Pixels></Image></OME>";
  auto attributes = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return text;
  };
  struct Case {
    const char* what;
    std::string xml;
    bool scanned;
  };
  const Case cases[] = {
      {"a document as writers make it", Rich(), true},
      {"no declaration, single quotes, blanks around =", "<OME><Image><Pixels SizeZ = '3'/></Image></OME>", true},
      {"a UUID whose lines end in CR LF, as expat gives them",
       "<OME UUID=\"u&#10;1\"><Image><Pixels><TiffData><UUID FileName=\"x.tif\">u\r\n1</UUID></TiffData>"
       "</Pixels></Image></OME>",
       true},
      {"an element of its own inside a UUID", Rich("<TiffData><UUID>urn:<b/>uuid:AB-1</UUID></TiffData>"), true},
      {"an element of 65 attributes", pixels + "<Plane" + attributes(65) + "/>" + tail, false},
      {"an element of 64 attributes", pixels + "<Plane" + attributes(64) + "/>" + tail, true},
      {"a document type", "<!DOCTYPE OME [<!ATTLIST Pixels SizeT CDATA \"3\">]>" + pixels + tail, false},
      {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + pixels + tail, false},
      {"another version", "<?xml version=\"1.1\"?>" + pixels + tail, false},
      {"a declaration not at the start", " <?xml version=\"1.0\"?>" + pixels + tail, false},
      {"a declaration without a version", "<?xml encoding=\"UTF-8\"?>" + pixels + tail, false},
      {"a declaration out of order", "<?xml encoding=\"UTF-8\" version=\"1.0\"?>" + pixels + tail, false},
      {"a name outside ASCII", pixels + "<Kan\xc3\xa4l/>" + tail, false},
      {"an end tag of another element", pixels + "</Image></Pixels></OME>", false},
      {"the root not closed", pixels + "</Pixels></Image>", false},
      {"an attribute given twice", "<OME><Image><Pixels SizeT=\"1\" SizeT=\"2\"/></Image></OME>", false},
      {"an attribute given twice on another element", pixels + "<Plane TheZ=\"0\" TheZ=\"1\"/>" + tail, false},
      {"no blank between attributes", "<OME><Image><Pixels SizeT=\"1\"SizeC=\"2\"/></Image></OME>", false},
      {"'<' in a value", "<OME><Image><Pixels SizeT=\"1<\"/></Image></OME>", false},
      {"an unknown entity", "<OME><Image><Pixels SizeT=\"&one;\"/></Image></OME>", false},
      {"an unknown entity on another element", pixels + "<Plane Name=\"&x;\"/>" + tail, false},
      {"an unknown entity in text", pixels + "&nbsp;" + tail, false},
      {"a '&' alone", pixels + "a & b" + tail, false},
      {"a reference to a character XML refuses", pixels + "&#1;" + tail, false},
      {"']]>' in text", pixels + "a ]]> b" + tail, false},
      {"'--' inside a comment", pixels + "<!-- a -- b -->" + tail, false},
      {"a comment not closed", pixels + tail + "<!-- a ->", false},
      {"CDATA outside the root", "<![CDATA[x]]>" + pixels + tail, false},
      {"text after the root", pixels + tail + "x", false},
      {"a second root", pixels + tail + "<OME/>", false},
      {"a processing instruction named xml", pixels + "<?xml x?>" + tail, false},
      {"a control character", pixels + "\x01" + tail, false},
      {"a byte that is no UTF-8", pixels + "\xff" + tail, false},
      {"a surrogate in UTF-8", pixels + "\xed\xa0\x80" + tail, false},
      {"an overlong UTF-8 form", pixels + "\xe0\x80\xaf" + tail, false},
      {"a lead byte of no form", pixels + "\xc0\xaf" + tail, false},
      {"a sequence cut short at the end", pixels + tail + "\xc3", false},
      {"a tag not closed", "<OME><Image><Pixels SizeZ=\"2\"", false},
      {"'/' not before '>'", "<OME><Image><Pixels SizeZ=\"2\"/ ></Image></OME>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OmeImages scanned;
    EXPECT_EQ(qub::detail::ScanOme(c.xml, kFile, scanned), c.scanned);
    const OmeImages parsed = qub::detail::ParseOmeWithExpat(c.xml, kFile);
    if (c.scanned) {
      EXPECT_EQ(Summary(scanned), Summary(parsed));
      EXPECT_EQ(parsed.pixelSize.problem, "");
    }
    EXPECT_EQ(Summary(*qub::detail::ReadOmeImages(c.xml, kFile)), Summary(parsed));
  }
  // The rich document: the UUID in character data, CDATA and references all decide which runs
  // are this file's.
  OmeImages rich;
  ASSERT_TRUE(qub::detail::ScanOme(Rich(), kFile, rich));
  EXPECT_EQ(Summary(rich),
            "here 1 size 4 1 2 order CZT samples 1 0 um 0.5 0.5 2 problem [] planes [] "
            "runs (0 0 0 1 4) (2 1 0 0 -1) (4 3 0 0 1)");
}

// Documents damaged at random, a byte at a time: whatever the scan reads, expat reads alike and
// without a fault.
TEST(OmeXml, QuickScanOfDamagedDocumentsAgreesWithExpat) {
  const std::string base = Rich();
  const char special[] = "<>&;\"'=/!-?[]\r\n\t: #xX0\xc3\xa9\xff\x01";
  std::mt19937 random(7);
  size_t scanned = 0, left = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string xml = base;
    const int edits = 1 + int(random() % 3);
    for (int e = 0; e < edits && !xml.empty(); ++e) {
      const size_t at = random() % xml.size();
      const char c = special[random() % (sizeof special - 1)];
      switch (random() % 3) {
        case 0:
          xml.erase(at, 1);
          break;
        case 1:
          xml.insert(at, 1, c);
          break;
        default:
          xml[at] = c;
      }
    }
    OmeImages fast;
    if (!qub::detail::ScanOme(xml, kFile, fast)) {
      ++left;
      continue;
    }
    ++scanned;
    const OmeImages parsed = qub::detail::ParseOmeWithExpat(xml, kFile);
    ASSERT_EQ(Summary(fast), Summary(parsed)) << xml;
    ASSERT_TRUE(parsed.pixelSize.problem.rfind("malformed", 0) != 0) << parsed.pixelSize.problem << "\n" << xml;
  }
  // Both ways taken often enough to mean something.
  EXPECT_GT(scanned, 300u);
  EXPECT_GT(left, 300u);
}

// A description of 16 MiB whose image holds 2 time points is refused for them at the cost of a
// scan: deciding takes less than half of what a parse by expat takes (measured beside it in
// this process, so that load weighs on both). The planes, with all their attributes, come after
// what decides.
TEST(OmeXml, LargeDescriptionRefusedAtTheCostOfAScan) {
  pld::test::TempDir dir;
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OME><Image><Pixels SizeZ=\"2\" SizeT=\"2\">";
  const std::string plane =
      "<Plane TheZ=\"0\" TheC=\"0\" TheT=\"0\" DeltaT=\"0.125\" ExposureTime=\"20\" PositionX=\"1204.5\"/>";
  while (xml.size() < (size_t(16) << 20)) xml += plane;
  xml += "</Pixels></Image></OME>";
  qubtest::TinyPage page;
  page.data = {1};
  std::vector<qubtest::TinyPage> pages(2, page);
  pages[0].description = xml;
  const std::string name = dir.file("large.ome.tif");
  qubtest::WriteBytes(name, qubtest::MakeTiff(pages));
  const pld::test::WorkCost read = pld::test::MeasureWork([&] {
    const std::string refusal =
        qubtest::IOError([&] { qub::Image3d<unsigned char>(name.c_str(), nullptr, false, -1, nullptr, nullptr); });
    EXPECT_THAT(refusal, ::testing::HasSubstr("holds 2 time points stored as pages"));
  });
  EXPECT_LT(read.wallSeconds, pld::test::kWallBackstopSeconds);
  // The best of three of each, so that a moment of contention weighs on neither; each decision
  // under another name: not the document the read or the one before kept.
  double decide = 1e9, parse = 1e9;
  for (int i = 0; i < 3; ++i) {
    size_t timePoints = 0;
    const std::string other = "other" + std::to_string(i) + ".ome.tif";
    decide = std::min(decide, pld::test::MeasureWork([&] {
                                timePoints = qub::detail::ReadOmeImages(xml, other)->sizeT;
                              }).cpuSeconds);
    EXPECT_EQ(timePoints, 2u);
    parse = std::min(parse, pld::test::MeasureWork([&] { qub::detail::ParseOmeWithExpat(xml, name); }).cpuSeconds);
  }
  EXPECT_LT(decide, parse / 2) << "the parse took " << parse << " s";
}

}  // namespace
