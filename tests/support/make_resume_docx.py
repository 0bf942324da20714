#!/usr/bin/env python3
"""Writes a résumé as Word writes one to standard output: an indented main part with a tab, a line
break, a tracked change (a deletion and an insertion), a PAGE-like field (its code and its result),
a text box stored in both forms of alternate content, and a footnote; a header holding the name and
contact line and a footer, found through the main part's relationships.

  make_resume_docx.py > resume.docx
"""
import io
import sys
import zipfile

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
NS = (W + ' xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"'
      ' xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"'
      ' xmlns:v="urn:schemas-microsoft-com:vml"'
      ' xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')

DOCUMENT = f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document {NS}>
  <w:body>
    <w:p>
      <w:pPr>
        <w:tabs>
          <w:tab w:val="right" w:pos="9000"/>
        </w:tabs>
      </w:pPr>
      <w:r>
        <w:t>Senior Engineer</w:t>
      </w:r>
      <w:r>
        <w:tab/>
        <w:t>Berlin</w:t>
      </w:r>
    </w:p>
    <w:p>
      <w:r>
        <w:t xml:space="preserve">Led a team of </w:t>
      </w:r>
      <w:del w:id="1" w:author="A">
        <w:r>
          <w:delText>five</w:delText>
        </w:r>
      </w:del>
      <w:ins w:id="2" w:author="A">
        <w:r>
          <w:t>eight</w:t>
        </w:r>
      </w:ins>
      <w:r>
        <w:t xml:space="preserve"> engineers</w:t>
        <w:br/>
        <w:t>Shipped weekly</w:t>
      </w:r>
    </w:p>
    <w:p>
      <w:r>
        <w:t xml:space="preserve">Page </w:t>
      </w:r>
      <w:r>
        <w:fldChar w:fldCharType="begin"/>
      </w:r>
      <w:r>
        <w:instrText xml:space="preserve"> PAGE </w:instrText>
      </w:r>
      <w:r>
        <w:fldChar w:fldCharType="separate"/>
      </w:r>
      <w:r>
        <w:t>1</w:t>
      </w:r>
      <w:r>
        <w:fldChar w:fldCharType="end"/>
      </w:r>
      <w:r>
        <w:footnoteReference w:id="1"/>
      </w:r>
    </w:p>
    <w:p>
      <w:r>
        <mc:AlternateContent>
          <mc:Choice Requires="wps">
            <w:drawing>
              <wps:txbx>
                <w:txbxContent>
                  <w:p>
                    <w:r>
                      <w:t>Skills: C++, Rust</w:t>
                    </w:r>
                  </w:p>
                </w:txbxContent>
              </wps:txbx>
            </w:drawing>
          </mc:Choice>
          <mc:Fallback>
            <w:pict>
              <v:textbox>
                <w:txbxContent>
                  <w:p>
                    <w:r>
                      <w:t>Skills: C++, Rust</w:t>
                    </w:r>
                  </w:p>
                </w:txbxContent>
              </v:textbox>
            </w:pict>
          </mc:Fallback>
        </mc:AlternateContent>
      </w:r>
    </w:p>
    <w:sectPr>
      <w:headerReference w:type="default" r:id="rId1"/>
      <w:footerReference w:type="default" r:id="rId2"/>
    </w:sectPr>
  </w:body>
</w:document>
"""

HEADER = f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:hdr {W}>
  <w:p>
    <w:r>
      <w:t>Jane Doe</w:t>
    </w:r>
  </w:p>
  <w:p>
    <w:r>
      <w:t>jane@example.com</w:t>
      <w:tab/>
      <w:t>+49 30 1234</w:t>
    </w:r>
  </w:p>
</w:hdr>
"""

FOOTER = f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:ftr {W}><w:p><w:r><w:t>References on request</w:t></w:r></w:p></w:ftr>
"""

FOOTNOTES = f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:footnotes {W}>
  <w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>
  <w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>
  <w:footnote w:id="1"><w:p><w:r><w:t>Until 2024</w:t></w:r></w:p></w:footnote>
</w:footnotes>
"""

RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes" Target="footnotes.xml"/>
  <Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer" Target="footer1.xml"/>
  <Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/>
  <Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com" TargetMode="External"/>
</Relationships>
"""

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="xml" ContentType="application/xml"/>
</Types>
"""

buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", CONTENT_TYPES)
    z.writestr("word/document.xml", DOCUMENT)
    z.writestr("word/_rels/document.xml.rels", RELS)
    z.writestr("word/header1.xml", HEADER)
    z.writestr("word/footer1.xml", FOOTER)
    z.writestr("word/footnotes.xml", FOOTNOTES)
sys.stdout.buffer.write(buf.getvalue())
