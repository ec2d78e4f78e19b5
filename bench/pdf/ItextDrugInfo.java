// SPDX-License-Identifier: MIT
// A long drug-information document as a pharmacy system built on iText 5 writes it, for the PDF
// reader's benchmark (bench/pdf/make_itext_pdf.sh compiles and runs it for the benchmark only).
//
// One page per dispensing: the title, the patient's and the prescriber's lines, a table of four
// to six drugs (a photo, the name, what it is for, how to take it, what to watch for), the
// consultation history and a footer with the page number. The text is set in Noto Sans CJK JP
// (regular and bold), embedded as subsets with Identity-H: the codes are glyph numbers, and each
// font gets a ToUnicode CMap of one-code bfrange entries ("<05b5><05b5><3042>") in blocks of 100.
// iText shows each run of text as a literal string of raw two-byte codes (only \n, \r, \t,
// \b, \f, parentheses and backslashes escaped) before Tj, and draws the tables with many short
// path lines. The drug photos are JPEGs (DCTDecode), as drug-photo collections supply them; at
// about 3 KB each, five a page, they make most of the file's 6.8 MB.
//
//   bench/pdf/make_itext_pdf.sh OUT.pdf [PAGES] [png]
import com.itextpdf.text.BaseColor;
import com.itextpdf.text.Chunk;
import com.itextpdf.text.Document;
import com.itextpdf.text.Element;
import com.itextpdf.text.Font;
import com.itextpdf.text.Image;
import com.itextpdf.text.PageSize;
import com.itextpdf.text.Paragraph;
import com.itextpdf.text.Phrase;
import com.itextpdf.text.pdf.BaseFont;
import com.itextpdf.text.pdf.ColumnText;
import com.itextpdf.text.pdf.PdfPCell;
import com.itextpdf.text.pdf.PdfPTable;
import com.itextpdf.text.pdf.PdfPageEventHelper;
import com.itextpdf.text.pdf.PdfWriter;

import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.FileOutputStream;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import javax.imageio.ImageIO;

public class ItextDrugInfo {
    static final String FONT_DIR = "/usr/share/fonts/opentype/noto/";

    // Name, what it is for, how to take it, what to watch for.
    static final String[][] DRUGS = {
        {"アムロジピン錠５ｍｇ「サワイ」", "血圧を下げる薬です。狭心症の発作を予防します。", "１日１回　朝食後に１錠服用してください。",
         "めまい、ふらつき、顔のほてり、足のむくみが現れることがあります。グレープフルーツジュースと一緒に飲まないでください。"},
        {"ロキソプロフェンＮａ錠６０ｍｇ「トーワ」", "痛みや炎症を抑え、熱を下げる薬です。", "痛む時に１回１錠、１日３回まで服用してください。服用間隔は４時間以上あけてください。",
         "胃の不快感、腹痛、発疹が現れることがあります。空腹時を避けて服用してください。"},
        {"レバミピド錠１００ｍｇ「オーツカ」", "胃の粘膜を保護し、胃炎や胃潰瘍を治す薬です。", "１日３回　毎食後に１錠服用してください。",
         "便秘、発疹、かゆみが現れることがあります。"},
        {"メトホルミン塩酸塩錠２５０ｍｇＭＴ「ニプロ」", "血糖値を下げる薬です。", "１日２回　朝夕食後に１錠ずつ服用してください。",
         "吐き気、下痢、食欲不振が現れることがあります。造影剤を使う検査の前には医師に伝えてください。飲酒は控えてください。"},
        {"アトルバスタチン錠１０ｍｇ「ケミファ」", "血液中のコレステロールを下げる薬です。", "１日１回　夕食後に１錠服用してください。",
         "筋肉の痛み、脱力感、尿の色が濃くなるなどの症状が現れたら、すぐに医師に連絡してください。"},
        {"ランソプラゾールＯＤ錠１５ｍｇ「武田テバ」", "胃酸の分泌を抑え、胃潰瘍や逆流性食道炎を治す薬です。", "１日１回　朝食後に１錠、舌の上で溶かして服用してください。",
         "下痢、便秘、発疹が現れることがあります。長期間服用する場合は定期的に検査を受けてください。"},
        {"カンデサルタン錠８ｍｇ「あすか」", "血圧を下げる薬です。心臓や腎臓を守る働きもあります。", "１日１回　朝食後に１錠服用してください。",
         "めまい、立ちくらみが現れることがあります。高い所での作業や車の運転には注意してください。"},
        {"酸化マグネシウム錠３３０ｍｇ「ヨシダ」", "便を軟らかくして排便を促す薬です。", "１日３回　毎食後に１錠服用してください。",
         "下痢が続く時は服用を中止して相談してください。他の薬と飲む時間をずらすことがあります。"},
        {"ビソプロロールフマル酸塩錠２．５ｍｇ「日医工」", "心臓の働きを整え、血圧を下げる薬です。", "１日１回　朝食後に１錠服用してください。",
         "脈が遅くなる、息切れ、めまいが現れることがあります。自己判断で急に中止しないでください。"},
        {"エソメプラゾールカプセル２０ｍｇ", "胃酸の分泌を抑える薬です。", "１日１回　朝食後に１カプセル服用してください。",
         "カプセルは噛まずに水と一緒に飲んでください。下痢、腹痛が現れることがあります。"},
        {"モンテルカスト錠１０ｍｇ「ＫＭ」", "気管支の炎症を抑え、ぜんそくの発作を予防する薬です。", "１日１回　就寝前に１錠服用してください。",
         "発作が起きた時にすぐに効く薬ではありません。頭痛、眠気が現れることがあります。"},
        {"フェキソフェナジン塩酸塩錠６０ｍｇ「サワイ」", "アレルギーによるくしゃみ、鼻水、かゆみを抑える薬です。", "１日２回　朝と就寝前に１錠ずつ服用してください。",
         "眠気が現れることがあります。制酸剤と同時に飲むと効果が弱まることがあります。"},
        {"ブロチゾラムＯＤ錠０．２５ｍｇ「サワイ」", "寝つきを良くする薬です。", "１日１回　就寝直前に１錠服用してください。",
         "翌朝にふらつき、眠気が残ることがあります。服用後は車の運転をしないでください。飲酒は避けてください。"},
        {"センノシド錠１２ｍｇ「サワイ」", "腸の動きを活発にして便通を良くする薬です。", "１日１回　就寝前に２錠服用してください。",
         "腹痛、下痢が現れることがあります。尿が黄色や赤色になることがありますが心配ありません。"},
        {"ワルファリンＫ錠１ｍｇ「トーワ」", "血液を固まりにくくし、血栓ができるのを防ぐ薬です。", "１日１回　朝食後に指示された量を服用してください。",
         "納豆、青汁、クロレラは食べないでください。鼻血、歯ぐきの出血、あざができやすい時は連絡してください。"},
        {"クラリスロマイシン錠２００ｍｇ「サワイ」", "細菌を殺す抗生物質です。", "１日２回　朝夕食後に１錠ずつ、５日分服用してください。",
         "症状が良くなっても指示された日数を飲み切ってください。下痢、味覚の異常が現れることがあります。"},
        {"カルボシステイン錠５００ｍｇ「トーワ」", "痰を出しやすくする薬です。", "１日３回　毎食後に１錠服用してください。",
         "食欲不振、発疹が現れることがあります。"},
        {"ツムラ葛根湯エキス顆粒（医療用）", "かぜの引き始め、肩こり、頭痛に用いる漢方薬です。", "１日３回　毎食前に１包服用してください。",
         "動悸、発汗、胃の不快感が現れることがあります。"},
        {"ヘパリン類似物質油性クリーム０．３％", "皮膚の乾燥を防ぎ、血行を良くする塗り薬です。", "１日数回　患部に適量を塗ってください。",
         "出血しやすい方は使う前に相談してください。目の周りには使わないでください。"},
        {"ロスバスタチン錠２．５ｍｇ「ＤＳＥＰ」", "血液中のコレステロールを下げる薬です。", "１日１回　夕食後に１錠服用してください。",
         "筋肉痛、脱力感が現れたら医師に連絡してください。"},
        {"テルミサルタン錠４０ｍｇ「ＪＧ」", "血圧を下げる薬です。", "１日１回　朝食後に１錠服用してください。",
         "めまい、ふらつきが現れることがあります。妊娠の可能性がある方は医師に伝えてください。"},
        {"シタグリプチン錠５０ｍｇ", "血糖値を下げる薬です。", "１日１回　朝食後に１錠服用してください。",
         "低血糖の症状（冷や汗、ふるえ、強い空腹感）が現れたら砂糖をとってください。"},
        {"アセトアミノフェン錠２００ｍｇ「ＮＰ」", "痛みを和らげ、熱を下げる薬です。", "痛む時に１回２錠服用してください。１日４回までです。",
         "他のかぜ薬や解熱鎮痛薬と一緒に飲まないでください。飲酒は控えてください。"},
        {"ドネペジル塩酸塩ＯＤ錠５ｍｇ「サワイ」", "物忘れなどの症状の進行を遅らせる薬です。", "１日１回　朝食後に１錠服用してください。",
         "吐き気、食欲不振、下痢が現れることがあります。"},
        {"タムスロシン塩酸塩ＯＤ錠０．２ｍｇ「ケミファ」", "尿を出しやすくする薬です。", "１日１回　朝食後に１錠服用してください。",
         "立ちくらみ、めまいが現れることがあります。白内障の手術を受ける時は医師に伝えてください。"},
        {"ミロガバリン錠５ｍｇ", "神経の痛みを和らげる薬です。", "１日２回　朝夕食後に１錠ずつ服用してください。",
         "めまい、眠気、体重の増加が現れることがあります。車の運転は避けてください。"},
        {"リナグリプチン錠５ｍｇ", "血糖値を下げる薬です。", "１日１回　朝食後に１錠服用してください。",
         "空腹感、冷や汗、手足のふるえが現れたら糖分をとってください。"},
        {"ベタメタゾン吉草酸エステル軟膏０．１２％", "皮膚の炎症やかゆみを抑える塗り薬です。", "１日２回　患部に薄く塗ってください。",
         "顔には長く使わないでください。症状が良くなったら使う回数を減らします。"},
    };

    static final String[] FAMILY = {"山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "中村", "小林", "加藤",
        "吉田", "山本", "松本", "井上", "木村", "林", "清水", "山口", "阿部", "池田"};
    static final String[] GIVEN = {"花子", "太郎", "一郎", "美咲", "健二", "陽子", "翔太", "恵美", "誠", "由美子",
        "和夫", "幸子", "大輔", "直美", "浩", "千尋"};
    static final String[] CLINICS = {"さくら総合病院　内科", "みどり内科クリニック", "あおば整形外科", "ひかり眼科医院",
        "北診療所", "山田耳鼻咽喉科", "中央皮膚科クリニック", "こども小児科", "市立第一病院　循環器内科", "東町メディカルセンター"};
    static final String[] DOCTORS = {"田中　一郎", "佐々木　誠", "高橋　直美", "小川　浩", "前田　恵美", "石川　大輔"};

    // A photo of a tablet or capsule on a pale tray: smooth shading with a little sensor noise,
    // as a pharmacy's drug photo collection holds them (JPEG at the encoder's default quality).
    // With `png`, a smaller PNG thumbnail with hardly any noise instead: iText embeds it as a
    // FlateDecode image, which a reader of every stream must inflate.
    static byte[] drugPhoto(Random rng, int index, boolean png) throws Exception {
        final int w = png ? 80 : 224, h = png ? 50 : 150;
        BufferedImage img = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
        int[] tray = {236 - rng.nextInt(12), 236 - rng.nextInt(12), 230 - rng.nextInt(12)};
        int[] pill = {150 + rng.nextInt(100), 150 + rng.nextInt(100), 150 + rng.nextInt(100)};
        boolean capsule = index % 4 == 1;
        double rx = w * (capsule ? 0.39 : 0.24), ry = h * (capsule ? 0.23 : 0.36);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                double dx = (x - w / 2.0) / rx, dy = (y - h / 2.0) / ry;
                double d = dx * dx + dy * dy;
                int[] base = tray;
                double shade = 1.0 - 0.08 * y / h;
                if (d < 1.0) {
                    base = pill;
                    shade = 0.75 + 0.35 * (1.0 - d) - 0.1 * dy;
                    if (capsule && x > w / 2)
                        base = new int[] {pill[2], pill[0], pill[1]};
                } else if (d < 1.25) {
                    shade *= 0.8 + 0.2 * (d - 1.0) / 0.25; // the shadow around it
                }
                int rgb = 0;
                for (int c = 0; c < 3; c++) {
                    int noise = png ? (rng.nextInt(40) == 0 ? rng.nextInt(3) - 1 : 0) : rng.nextInt(13) - 6;
                    int v = (int) Math.round(base[c] * shade) + noise;
                    rgb = (rgb << 8) | Math.max(0, Math.min(255, v));
                }
                img.setRGB(x, y, rgb);
            }
        }
        ByteArrayOutputStream photo = new ByteArrayOutputStream();
        ImageIO.write(img, png ? "png" : "jpg", photo);
        return photo.toByteArray();
    }

    static class Footer extends PdfPageEventHelper {
        final BaseFont font;
        final int pages;
        Footer(BaseFont font, int pages) { this.font = font; this.pages = pages; }

        @Override
        public void onEndPage(PdfWriter writer, Document document) {
            ColumnText.showTextAligned(writer.getDirectContent(), Element.ALIGN_CENTER,
                new Phrase(String.format("%d／%d", writer.getPageNumber(), pages), new Font(font, 8)),
                (document.left() + document.right()) / 2, document.bottom() - 18, 0);
            ColumnText.showTextAligned(writer.getDirectContent(), Element.ALIGN_LEFT,
                new Phrase("ひかり薬局　東町店　〒１２３－４５６７　東京都中央区東町１－２－３　ＴＥＬ　０３－１２３４－５６７８",
                    new Font(font, 7)), document.left(), document.bottom() - 8, 0);
        }
    }

    static PdfPCell cell(Phrase phrase, BaseColor background) {
        PdfPCell c = new PdfPCell(phrase);
        c.setPadding(3);
        c.setBorderWidth(0.5f);
        if (background != null)
            c.setBackgroundColor(background);
        return c;
    }

    static String date(Random rng) {
        return String.format("%d年%d月%d日", 2015 + rng.nextInt(11), 1 + rng.nextInt(12), 1 + rng.nextInt(28));
    }

    public static void main(String[] args) throws Exception {
        final String out = args[0];
        final int pages = args.length > 1 ? Integer.parseInt(args[1]) : 340;
        final boolean png = args.length > 2 && args[2].equals("png");
        final Random rng = new Random(20240512L);

        BaseFont regular = BaseFont.createFont(FONT_DIR + "NotoSansCJK-Regular.ttc,0", BaseFont.IDENTITY_H, BaseFont.EMBEDDED);
        BaseFont bold = BaseFont.createFont(FONT_DIR + "NotoSansCJK-Bold.ttc,0", BaseFont.IDENTITY_H, BaseFont.EMBEDDED);
        Font title = new Font(bold, 16);
        Font heading = new Font(bold, 9);
        Font body = new Font(regular, 8.5f);
        Font small = new Font(regular, 7.5f);
        BaseColor shade = new BaseColor(0xE8, 0xF0, 0xF8);

        List<byte[]> photos = new ArrayList<>();
        for (int i = 0; i < DRUGS.length; i++)
            photos.add(drugPhoto(rng, i, png));

        Document doc = new Document(PageSize.A4, 36, 36, 36, 48);
        PdfWriter writer = PdfWriter.getInstance(doc, new FileOutputStream(out));
        writer.setPageEvent(new Footer(regular, pages));
        doc.addTitle("薬剤情報提供書");
        doc.addCreator("ひかり薬局 調剤システム");
        doc.open();
        for (int p = 0; p < pages; p++) {
            if (p > 0)
                doc.newPage();
            String patient = FAMILY[rng.nextInt(FAMILY.length)] + "　" + GIVEN[rng.nextInt(GIVEN.length)];
            String clinic = CLINICS[rng.nextInt(CLINICS.length)];

            Paragraph head = new Paragraph("薬剤情報提供書", title);
            head.setAlignment(Element.ALIGN_CENTER);
            head.setSpacingAfter(6);
            doc.add(head);

            PdfPTable info = new PdfPTable(new float[] {1, 2.2f, 1, 2.2f});
            info.setWidthPercentage(100);
            info.addCell(cell(new Phrase("患者氏名", heading), shade));
            info.addCell(cell(new Phrase(patient + "　様", body), null));
            info.addCell(cell(new Phrase("調剤日", heading), shade));
            info.addCell(cell(new Phrase(date(rng), body), null));
            info.addCell(cell(new Phrase("処方医療機関", heading), shade));
            info.addCell(cell(new Phrase(clinic, body), null));
            info.addCell(cell(new Phrase("処方医", heading), shade));
            info.addCell(cell(new Phrase(DOCTORS[rng.nextInt(DOCTORS.length)] + "　先生", body), null));
            info.setSpacingAfter(8);
            doc.add(info);

            PdfPTable drugs = new PdfPTable(new float[] {1.3f, 2.2f, 2.2f, 2.2f, 3.2f});
            drugs.setWidthPercentage(100);
            drugs.setHeaderRows(1);
            for (String h : new String[] {"写真", "薬の名前", "効能・効果", "用法・用量", "注意事項・副作用"})
                drugs.addCell(cell(new Phrase(h, heading), shade));
            int count = 4 + rng.nextInt(3);
            for (int d = 0; d < count; d++) {
                int k = rng.nextInt(DRUGS.length);
                PdfPCell photo = new PdfPCell(Image.getInstance(photos.get(k)), true);
                photo.setPadding(3);
                photo.setBorderWidth(0.5f);
                drugs.addCell(photo);
                Phrase name = new Phrase(DRUGS[k][0], heading);
                name.add(new Chunk("\n" + (7 + rng.nextInt(28)) + "日分", small));
                drugs.addCell(cell(name, null));
                drugs.addCell(cell(new Phrase(DRUGS[k][1], body), null));
                drugs.addCell(cell(new Phrase(DRUGS[k][2], body), null));
                drugs.addCell(cell(new Phrase(DRUGS[k][3], body), null));
            }
            drugs.setSpacingAfter(8);
            doc.add(drugs);

            // The consultation history as the pharmacy keeps it: institution, then the months.
            doc.add(new Paragraph("受診歴・服薬歴", heading));
            StringBuilder history = new StringBuilder("受診歴　");
            int visits = 2 + rng.nextInt(3);
            for (int v = 0; v < visits; v++) {
                history.append(CLINICS[rng.nextInt(CLINICS.length)].replace("　", ""));
                int months = 1 + rng.nextInt(3);
                for (int m = 0; m < months; m++) {
                    if (m > 0)
                        history.append("、");
                    history.append(2020 + rng.nextInt(6)).append("年").append(1 + rng.nextInt(12)).append("月");
                }
                history.append("　");
            }
            Paragraph hist = new Paragraph(history.toString(), body);
            hist.setSpacingAfter(6);
            doc.add(hist);
            doc.add(new Paragraph("お薬についてわからないことがありましたら、お気軽に薬剤師にお尋ねください。"
                + "他の医療機関を受診される時は、このお薬の情報をお見せください。", small));
            doc.add(new Paragraph("担当薬剤師　" + FAMILY[rng.nextInt(FAMILY.length)] + "　" + GIVEN[rng.nextInt(GIVEN.length)], small));
        }
        doc.close();
    }
}
