// Reads a ZIP file as a stream, as reading apps built on java.util.zip.ZipInputStream do: entry
// by entry from the local headers, never the central directory. Prints one line per entry (its
// name, STORED or DEFLATED, its size) and exits 0 when every entry was read to its end; a stored
// entry without its sizes in the local header makes ZipInputStream throw.
import java.io.FileInputStream;
import java.io.InputStream;
import java.util.zip.ZipEntry;
import java.util.zip.ZipInputStream;

public class StreamingZipRead {
    public static void main(String[] args) throws Exception {
        try (InputStream file = new FileInputStream(args[0]);
             ZipInputStream zip = new ZipInputStream(file)) {
            byte[] buffer = new byte[8192];
            for (ZipEntry entry; (entry = zip.getNextEntry()) != null; ) {
                long size = 0;
                for (int n; (n = zip.read(buffer)) > 0; )
                    size += n;
                String method = entry.getMethod() == ZipEntry.STORED ? "STORED" : "DEFLATED";
                System.out.println(entry.getName() + " " + method + " " + size);
            }
        }
    }
}
