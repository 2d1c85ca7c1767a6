// Checks archives with java.util.zip.ZipFile: every entry reads in full (so
// its CRC is checked) and the archive comment is exactly the expected one.
// Arguments: pairs of an archive and a file holding its expected comment.
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Enumeration;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

public class ZipCheck {
  public static void main(String[] args) throws Exception {
    int failures = 0;
    for (int i = 0; i + 1 < args.length; i += 2) {
      String expected = new String(Files.readAllBytes(Path.of(args[i + 1])), StandardCharsets.ISO_8859_1);
      try (ZipFile zip = new ZipFile(args[i], StandardCharsets.ISO_8859_1)) {
        byte[] buffer = new byte[65536];
        for (Enumeration<? extends ZipEntry> e = zip.entries(); e.hasMoreElements();) {
          try (InputStream in = zip.getInputStream(e.nextElement())) {
            while (in.read(buffer) >= 0) {}
          }
        }
        String comment = zip.getComment() == null ? "" : zip.getComment();
        if (!comment.equals(expected)) {
          System.out.println("wrong comment: " + args[i]);
          failures++;
        }
      } catch (Exception e) {
        System.out.println("failed: " + args[i] + ": " + e);
        failures++;
      }
    }
    System.exit(failures == 0 ? 0 : 1);
  }
}
