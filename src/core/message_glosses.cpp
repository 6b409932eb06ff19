// The table of English glosses beside the engine's Japanese messages, and the lookup of one.
#include "core/message_glosses.h"

#include "core/cp932.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace velmor {
namespace {

// Each row pairs a Japanese key with its English text, and `gloss_of` compares the key byte for
// byte once its argument has become UTF-8. Odd spellings, full-width digits, half-width kana, a
// trailing "\n" or a trailing full-width space are therefore part of the key, and tidying one
// makes the lookup miss. A %s in the key captures text, and the captures fill the %s of the
// English side in the same order, so a translation cannot swap them. Row order matters only
// between matching rows with equally much fixed text, where the earlier one wins.
const MessageGloss glosses[] = {
    // titles
    {"エラー", "error"},
    {"エラー！", "error!"},
    {"構文エラー", "syntax error"},
    {"命令エラー", "command error"},
    {"ラベルエラー", "label error"},
    {"スタックエラー", "stack error"},
    {"実行時エラー", "run-time error"},
    {"パラメータエラー", "parameter error"},
    {"ロードエラー", "load error"},
    {"ロードエラー(JPEGMODE)", "load error (JPEG mode)"},
    {"タグエラー", "image tag error"},
    {"定義ブロックエラー", "definition block error"},
    {"スクリプトエラー", "script error"},
    {"０除算エラー", "division by zero"},
    {"起動エラー", "start-up error"},
    {"未実装", "not built yet"},
    {"終了確認", "quit?"},
    {"リセット確認", "reset?"},
    {"ステップ実行", "single step"},
    {"文字列入力", "text input"},
    {"バージョン情報", "about"},
    {"デバッグウィンドウ", "debug window"},

    // start-up, script image, error report
    {"起動エラー: %s\n", "start-up error: %s"},
    {"同時に二つ実行しないでください", "do not run two copies of the game at once"},
    {"このプログラムの実行にはハイカラー以上の環境が必要です。",
     "this program needs a display of at least 16-bit colour"},
    {"グローバル変数設定に与える数字が大きすぎます。",
     "the global variable border in the script header is too large (at most 4094)"},
    {"長すぎるトークンです:%s", "word too long (at most 254 characters): %s"},
    {"ラベル*%sの多重定義です。", "label *%s is defined twice"},
    {"ラベルが5000を超えました。", "too many labels (at most 10,000)"},
    {"ラベル*%sは存在しません", "label *%s does not exist"},
    {"debuglog.txtに書き込めません。", "cannot write debuglog.txt"},
    {"RADada呼び出し:%s", "in a command handed in by a plug-in or Lua: %s"},
    {"ファイル名\"%s\"はゲームのフォルダの外を指すので使えません。",
     "file name \"%s\" points outside the game's folders and cannot be used"},
    {"chkdbgの第一引数は数字変数です。", "the first argument of chkdbg must be a numeric variable"},
    {"ステップ実行中", "single step: close this box to run the next command"},
    {"終了しますか？", "quit the game?"},
    {"リセットしますか？", "go back to the start of the game?"},

    // lexer, expressions, variables
    {"コンマが必要なところにコンマが有りません。", "a comma is missing"},
    {"変数番号が範囲外をさしています。", "variable number out of range (0 to 4095)"},
    {"数値の記述に間違いがあります", "malformed number: '[' without ']'"},
    {"数字が長すぎます。:%s", "number too long (at most 18 digits): %s"},
    {"数字がくるべきところに数字がありません。", "a number was expected here"},
    {"文字列中に改行が有ります。", "a string literal runs to the end of the line (missing '\"')"},
    {"文字列が長すぎます。:%s", "string too long (at most 8190 bytes): %s"},
    {"文字列が長すぎます。", "string too long (at most 8190 bytes)"},
    {"文字列変数番号が範囲外です。", "string variable number out of range (0 to 4095)"},
    {"ファイル文字列指定は(\"ファイル名\")という形式です。",
     "a file or label condition is written (\"file name\") or [*label]"},
    {"文字列が来るべきところに文字列がありません。", "a string was expected here"},
    {"ラベル名を指定すべきところで文字列が代わりに指定されましたが、文字列の先頭が*ではありません。",
     "a string was given where a label belongs, but it does not start with '*'"},
    {"ラベル名が来るべきところにラベル名が来ませんでした。", "a label (*name) was expected here"},
    {"カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。",
     "bad colour: write it as in HTML, for example #75fe1b"},
    {"式や文字列の入れ子が深すぎます。", "expression or string nested too deeply"},
    {"式が間違っています", "malformed expression"},
    {"式のカッコの対応が間違っています", "unbalanced parentheses in an expression"},
    {"式の中で0による割り算をしようとしました。", "division by zero in an expression"},
    {"式の割り算の結果が範囲を超えました（-2147483648/-1）。",
     "division result out of range in an expression (-2147483648/-1)"},
    {"式の中で0で割った余りを求めようとしました。", "remainder of a division by zero in an expression"},
    {"配列の添字指定が間違っています。", "malformed array index"},
    {"配列の次元が多すぎます（最大20次元）。", "too many array dimensions (at most 20)"},
    {"配列変数指定が間違っています。", "malformed array reference"},
    {"配列の添字が宣言された範囲を超えています（第%s次元 最大値%s 指定値%s）",
     "array index out of the declared range (dimension %s, largest %s, given %s)"},
    {"数字エイリアスが多すぎます。", "too many numeric aliases"},
    {"数字エイリアス%sが二重定義されています。", "numeric alias %s is defined twice"},
    {"文字列エイリアスが多すぎます。", "too many string aliases"},
    {"文字列エイリアス%sが二重定義されています。", "string alias %s is defined twice"},
    {"Dim文の第一引数は~数字です。", "the first argument of dim is ?number"},
    {"配列変数の二重宣言です。", "array declared twice"},
    {"配列が多すぎます（最大10000個）。", "too many arrays (at most 10000)"},
    {"配列の大きさの指定が間違っています（第%s次元 最大値%s）",
     "bad array size (dimension %s, largest index %s)"},
    {"配列が大きすぎます（全配列で最大%s要素）。", "arrays too large (at most %s elements in all)"},
    {"movlの第一引数は?数字です。", "the first argument of movl is ?number"},

    // interpreter and dispatcher
    {"表示文が長すぎます。", "text line too long"},
    {"*defineブロックには、表示文はおけません。", "the *define block cannot hold text lines"},
    {"ファイルの終端に達しました。", "the script ran past its end (missing end or goto)"},
    {"不正な命令\"%s\"です。", "unknown command \"%s\""},
    {"dedir.dllがありません。", "the Lua bridge (dedir.dll) is not available"},
    {"luasubサブルーチンの一文字目に_は使えません。", "a luasub name cannot start with _"},
    {"luasubの二重登録です。%s", "luasub registered twice: %s"},
    {"定義されていないコールバック関数を登録しようとしました。", "unknown callback event for luacall"},
    {"luacallの二重登録です。%s", "luacall registered twice: %s"},

    // the Lua bridge
    {"Luaの呼び出しが深すぎます。", "Lua calls nest too deep (a callback that calls itself through the engine?)"},
    {"resetのコールバック関数中でエラーが発生しました。", "the Lua reset callback failed"},
    {"終了時のコールバック関数がエラーを返しています。", "the Lua end callback failed"},
    {"luacall animationを実行していません。", "Lua animation is on, but no luacall animation is registered"},
    {"Luaアニメーション割り込みでエラーが発生しました。", "the Lua animation callback failed"},
    {"luastrが呼び出したLuaスクリプト内でエラーが発生しました。", "the Lua code run by luastr failed"},
    {"ウィンドウを閉じるときのコールバック関数でエラーが出ました。", "the Lua close callback failed"},
    {"セーブポイントのコールバック関数でエラーが発生しました。", "the Lua savepoint callback failed"},
    {"セーブのコールバック関数でエラーが出ました。", "the Lua save callback failed"},
    {"ロードのコールバック関数でエラーが出ました。", "the Lua load callback failed"},
    {"タグ処理コールバックでエラーになりました。", "the Lua tag callback failed"},
    {"text0のコールバックでエラーが発生しました。", "the Lua text0 callback failed"},
    {"textのコールバックでエラーが発生しました。", "the Lua text callback failed"},
    {"与えられた文字列が長すぎます。%s", "the string given as argument %s is too long"},
    {"%sの引数%sが範囲外です：%s", "%s: argument %s is out of range: %s"},
    {"%sの引数が間違っています。%s", "wrong arguments to %s; usage: %s"},
    {"DLL関数のバインドに失敗しました。%s <- %s::%s", "cannot bind a library function: %s <- %s::%s"},
    {"RADadaに与える文字列が長すぎます。", "the statement given to RADada is too long (1,500 bytes at most)"},
    {"数値変数が来るべきところに数値変数が来ませんでした。", "a numeric variable was expected here"},
    {"文字列変数が来るべきところに文字列変数が来ませんでした。", "a string variable was expected here"},
    {"VLGosubのせいでスタックが溢れました。", "stack overflow from VLGosub (1000 nested calls)"},
    {"VLSetIntValueの変数番号が有効な領域を超えています。%s", "VLSetIntValue: variable number out of range: %s"},
    {"VLGetIntValueの変数番号が有効な領域を超えています。%s", "VLGetIntValue: variable number out of range: %s"},
    {"VLSpGetInfoがロードされていないスプライトの情報を得ようとしました。", "VLSpGetInfo: the sprite is not loaded"},
    {"VLSp2GetInfoがロードされていないスプライトの情報を得ようとしました。", "VLSp2GetInfo: the rotating sprite is not loaded"},
    {"VLSpGetPosがロードされていないスプライトの情報を得ようとしました。", "VLSpGetPos: the sprite is not loaded"},
    {"VLSp2GetPosがロードされていないスプライトの情報を得ようとしました。", "VLSp2GetPos: the rotating sprite is not loaded"},
    {"vlogg2.dllがロードされていません。", "the game folder holds no vlogg2.dll, which VLOggLoad needs"},
    {"VLOggLoadのエラー：ファイル\"%s\"が見つかりません。", "VLOggLoad: the file \"%s\" is not found"},
    {" scriptには一命令だけ与えてください。", " give script a single statement"},
    {"\nope:0普通1加算2減算", "\nope: 0 normal, 1 additive, 2 subtractive"},
    {"defsub文のせいでスタックが溢れました。", "stack overflow from defsub commands (1000 nested calls)"},

    // control flow
    {"%sはサブルーチンの中でしか使えません。", "%s can only be used inside a subroutine"},
    {"gosub文のせいでスタックが溢れました。", "stack overflow from gosub (1000 nested calls)"},
    {"returnとgosub文が正しく対応していません。", "return without a matching gosub"},
    {"おそらくfor文中からreturnしています。for文中からreturnでループの外に出ないようにしてください。",
     "return from inside a for loop: do not leave a loop with return"},
    {"noreturnとgosub文が正しく対応していません。", "noreturn without a matching gosub"},
    {"SKIPがスクリプトの範囲を飛び出しました。", "skip went past the start or end of the script"},
    {"jumpf命令が~を見つけられませんでした。", "jumpf found no ~ after it"},
    {"jumpb命令が~を見つけられませんでした。", "jumpb found no ~ before it"},
    {"for文のせいでスタックが溢れました。", "stack overflow from for loops"},
    {"for文の書式が違います。for %変数番号=数字 to 数字 (step 数字)です。",
     "malformed for: write for %var=number to number [step number]"},
    {"next文とfor文が正しく対応していません。", "next without a matching for"},
    {"break文とfor文が正しく対応していません。", "break outside a for loop"},
    {"if条件式が間違っています。", "malformed if condition"},
    {"fchk条件式は、定義ブロックでは使えません。", "fchk cannot be used in the definition block"},
    {"lchk条件式は、定義ブロックでは使えません。", "lchk cannot be used in the definition block"},
    {"&と|は混在させないでください。", "do not mix & and | in one condition"},
    {"defsubサブルーチンの一文字目に_は使えません。", "a defsub name cannot start with _"},
    {"getparam指定が間違っています。", "malformed getparam target"},
    {"数字変数があるべきところで数字変数がありません", "a numeric variable was expected here"},
    {"文字変数があるべきところで数字変数がありません", "a string variable was expected here"},
    {"gettag指定が間違っています。", "malformed gettag target"},
    {"rgosub処理のせいでスタックが溢れました。", "stack overflow from the right-click subroutine"},
    {"textgosub処理のせいでスタックが溢れました。", "stack overflow from the textgosub subroutine"},

    // data commands
    {"%sの第一引数は数字変数です。", "the first argument of %s must be a numeric variable"},
    {"%sの第ニ引数は数字変数です。", "the second argument of %s must be a numeric variable"},
    {"movの第一引数は数字／文字変数／配列です。",
     "the first argument of mov must be a numeric or string variable or an array element"},
    {"足し合わせた結果の文字列が長すぎます。", "the joined string is too long"},
    {"addの第一引数は数字／文字変数です。", "the first argument of add must be a numeric or string variable"},
    {"subの第一引数は数字変数です。", "the first argument of sub must be a numeric variable"},
    {"mulの第一引数は数字変数です。", "the first argument of mul must be a numeric variable"},
    {"divの第一引数は数字変数です。", "the first argument of div must be a numeric variable"},
    {"０で除算しました。", "division by zero"},
    {"divの結果が範囲を超えました（-2147483648/-1）。", "div result out of range (-2147483648/-1)"},
    {"modの第一引数は数字変数です。", "the first argument of mod must be a numeric variable"},
    {"０で剰余演算しました。", "remainder of a division by zero"},
    {"incの引数は数字変数です。", "the argument of inc must be a numeric variable"},
    {"decの引数は数字変数です。", "the argument of dec must be a numeric variable"},
    {"rndの第一引数は数字変数です。", "the first argument of rnd must be a numeric variable"},
    {"rndの第二引数に0は指定できません。", "the second argument of rnd cannot be 0"},
    {"rnd2の第一引数は数字変数です。", "the first argument of rnd2 must be a numeric variable"},
    {"rnd2の範囲指定が間違っています。", "bad range for rnd2"},
    {"sinの第一引数は数字変数です。", "the first argument of sin must be a numeric variable"},
    {"cosの第一引数は数字変数です。", "the first argument of cos must be a numeric variable"},
    {"tanの第一引数は数字変数です。", "the first argument of tan must be a numeric variable"},
    {"splitの分割文字は一文字です", "the separator of split is one character"},
    {"splitに指定できるのは数字変数か文字変数です（配列は現在のところ不可）",
     "split stores into numeric or string variables only (no arrays)"},
    {"lenの第一引数は数字変数です。", "the first argument of len must be a numeric variable"},
    {"midの第一引数は文字変数です。", "the first argument of mid must be a string variable"},
    {"cmpの第一引数は数字変数です。", "the first argument of cmp must be a numeric variable"},
    {"itoaの第一引数は文字変数です。", "the first argument of itoa must be a string variable"},
    {"atoiの第一引数は数字変数です。", "the first argument of atoi must be a numeric variable"},
    {"getversionの第一引数は数字変数です。", "the first argument of getversion must be a numeric variable"},
    {"csvファイルが開けません。", "cannot open the CSV file"},
    {"csvファイル\"%s\"に書き込めません。", "cannot write the CSV file \"%s\""},
    {"csvファイルを開いていません。", "no CSV file is open"},
    {"CSVファイルを二つ同時に開こうとしました。", "tried to open two CSV files at once"},
    {"csvopenのモードは\"r\"、\"rc\"、\"w\"、\"wc\"のどれかです。",
     "the mode of csvopen is \"r\", \"rc\", \"w\" or \"wc\""},
    {"csvreadの指定が間違っています。", "malformed csvread"},
    {"csvwriteの指定が間違っています。", "malformed csvwrite"},
    {"csveofの第一引数は数字変数です。", "the first argument of csveof must be a numeric variable"},
    {"読み込もうとしているファイルが大きすぎます。", "the file to read is too large"},
    {"fileexistの第一引数は数字変数です。", "the first argument of fileexist must be a numeric variable"},
    {"labelexistの第一引数は数字変数です。", "the first argument of labelexist must be a numeric variable"},
    {"readfileの第一引数は文字変数です。", "the first argument of readfile must be a string variable"},
    {"ファイル\"%s\"に書き込めません。%s", "cannot write the file \"%s\": %s"},
    {"getregの第一引数は文字変数です。", "the first argument of getreg must be a string variable"},
    {"getiniの第一引数は文字変数です。", "the first argument of getini must be a string variable"},
    {"getsavestrの第一引数は文字変数です。", "the first argument of getsavestr must be a string variable"},

    // archives
    {"ディレクトリが長すぎます。", "folder name too long"},
    {"ディレクトリ名が長すぎます", "folder name too long"},
    {"SPI設定が多すぎます。", "too many archive plug-ins (arc)"},
    {"%sが開けませんでした。", "could not open %s"},
    {"アーカイブ内のファイル名\"%s\"はテンポラリフォルダの外を指すので展開できません。",
     "the archived file name \"%s\" points outside the temporary folder and cannot be expanded"},
    {"VL2はテンポラリファイルへの展開に対応していません。（とりあえず）",
     "VL2 archives cannot be expanded to temporary files (for now)"},
    {"アーカイブ\"%s\"が壊れています！", "the archive \"%s\" is damaged!"},

    // graphics
    {"未定義のエフェクトを使いました", "an effect number was used that no effect command defined"},
    {"effect命令の第一パラメータは2～255です。", "the first parameter of effect is 2 to 255"},
    {"geteffectspeedの第一引数は数字変数です。",
     "the first argument of geteffectspeed must be a numeric variable"},
    {"エフェクトの三番目の画像指定がありません。", "the effect needs its image (third parameter)"},
    {"エフェクトに指定したDLLが不正です", "the effect plug-in is not usable"},
    {"不正なエフェクト番号です。EFFECT命令をチェックしてください。",
     "invalid effect number: check the effect commands"},
    {"humanz指定が範囲外です。", "humanz out of range (0 to 999)"},
    {"getwindowsizeの第一引数は数字変数です。",
     "the first argument of getwindowsize must be a numeric variable"},
    {"getwindowsizeの第二引数は数字変数です。",
     "the second argument of getwindowsize must be a numeric variable"},
    {"getbgnameの第一引数は文字変数です。", "the first argument of getbgname must be a string variable"},
    {"transmodeの引数はleftup,copy,alphaのどれかです。",
     "the argument of transmode is leftup, copy or alpha"},
    {"out.txtに書き込めません。", "cannot write out.txt"},
    {"ファイル%sを開けません。",
     "cannot open the file %s (it is missing, damaged, or in a format that is not read)"},
    {"VLAアーカイブからファイル%sがみつかりません", "the file %s is not in the VLA archives"},
    {"VL2形式はBMP,JPEG,PNG以外には対応していません。", "VL2 archives hold only BMP, JPEG and PNG pictures"},
    {"BMPが圧縮されていません", "the BMP picture is not compressed"},
    {"フルカラー画像以外ではフィルタはかけられません", "colour filters work only on full-colour pictures"},
    {"画像指定タグ:mファイル名のときは複数セル画像はサポートしていません。",
     "a picture with a :m mask cannot have several cells"},
    {"ロード失敗!",
     "loading failed! (the picture is damaged, or in a format neither the engine nor an image plug-in reads)"},
    {"タグの指定がおかしいです。", "malformed image tag"},
    {"画像タグ:sの次は色指定#rrggbbです。", "the :s image tag is followed by a colour #rrggbb"},
    {"グラフィックファイルのタグ指定*が間違っています。", "malformed '*' image tag"},
    {"矩形塗りつぶしの数は32個までです", "at most 32 fill colours"},
    {"矩形塗りつぶしの大きさが大きすぎます。", "the filled rectangle is too large"},
    {"定義されていないスプライト%sを使おうとしました。", "sprite %s was used but never loaded"},
    {"getspmodeの第一引数は数字変数です。", "the first argument of getspmode must be a numeric variable"},
    {"getspsizeの第ニ引数は数字変数です。", "the second argument of getspsize must be a numeric variable"},
    {"getspsizeの第三引数は数字変数です。", "the third argument of getspsize must be a numeric variable"},
    {"getspsizeの第四引数は数字変数です。", "the fourth argument of getspsize must be a numeric variable"},
    {"スプライト番号%sは範囲外です（0～999）。", "sprite number %s out of range (0 to 999)"},

    {"%sに書き込めません。", "cannot write %s"},
    {"%s：黒背景と白背景の画像の大きさが違います。", "%s: the pictures on black and on white differ in size"},
    {"bmpcut: %s枚は多すぎます。", "bmpcut: %s pieces are too many"},
    {"chainbmp: %sドットの幅は大きすぎます。", "chainbmp: a width of %s pixels is too large"},
    {"バー番号%sは範囲外です（0～99）。", "bar number %s out of range (0 to 99)"},
    {"数字表示番号%sは範囲外です（0～99）。", "number display %s out of range (0 to 99)"},
    {"monocro命令の次は#rrggbbで色指定、もしくは、offでモノクロ指定を解除、です。",
     "monocro takes a colour #rrggbb, or off to end the monochrome display"},
    {"スプライト２番号%sは範囲外です（0～255）。", "rotating sprite number %s out of range (0 to 255)"},
    {"定義されていないスプライト２%sを使おうとしました。", "rotating sprite %s is not defined"},

    // waits and input
    {"%sの名前が長すぎます（255バイトまで）：%s", "%s: the name is too long (at most 255 bytes): %s"},
    {"btndefの引数は画像名かclearです。", "btndef takes a picture name or clear"},
    {"btnの大きさと画像位置は０以上です。", "the size and picture position of btn must be 0 or more"},
    {"btncancelの数が定義されたボタンの数を超えています。",
     "btncancel's number is beyond the defined buttons"},
    {"getbtntimerの第一引数は数字変数です。", "the first argument of getbtntimer must be a numeric variable"},
    {"btnwaitの第一引数は数字変数です。", "the first argument of btnwait must be a numeric variable"},
    {"textbtnwaitの第一引数は数字変数です。", "the first argument of textbtnwait must be a numeric variable"},
    {"tbtnwaitの第一引数は数字変数です。", "the first argument of tbtnwait must be a numeric variable"},
    {"gettextbtnstrの第１引数は文字変数です。",
     "the first argument of gettextbtnstr must be a string variable"},
    {"ボタンが多すぎます。", "too many buttons"},
    {"bexecの引数は文字変数か数値変数です。", "bexec takes a string or numeric variable"},
    {"checkの第一引数は数字変数です。", "the first argument of check must be a numeric variable"},
    {"isdownの引数は数字変数です。", "the argument of isdown must be a numeric variable"},
    {"getmouseposの第一引数は数字変数です。", "the first argument of getmousepos must be a numeric variable"},
    {"getmouseposの第ニ引数は数字変数です。",
     "the second argument of getmousepos must be a numeric variable"},
    {"clickposの第一引数は数字変数です。", "the first argument of clickpos must be a numeric variable"},
    {"clickposの第ニ引数は数字変数です。", "the second argument of clickpos must be a numeric variable"},
    {"getjoypadの%s引数は数字変数です。", "argument %s of getjoypad must be a numeric variable"},
    {"ボタン定義がオーバーフローしました。btndef命令は適切に使われていますか？",
     "the button table is full; is btndef used where it should be?"},
    {"拡張ボタン指定が間違っています：%s", "wrong sprite command string: %s"},
    {"gettimerの引数は数字変数です。", "the argument of gettimer must be a numeric variable"},
    {"getclick命令の引数は数字変数です", "the argument of getclick must be a numeric variable"},
    {"getretの第一引数は数字／文字変数／配列です。",
     "the first argument of getret must be a numeric or string variable or an array element"},
    {"isskipの引数は数字変数です。", "the argument of isskip must be a numeric variable"},
    {"カーソルは０（通常）と１（クリック消去用）です。", "the cursor number is 0 (normal) or 1 (click wait)"},
    {"mousecursorのパラメータは、offかファイル名です。",
     "the parameter of mousecursor is off or a file name"},
    {"カーソルファイルが見つかりません。", "the cursor file was not found"},
    {"カーソルの位置指定が間違っています。", "bad position for the click cursor"},
    {"trap命令のパラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。",
     "the parameter of trap is off, *label, stop or resume"},
    {"timertrap命令の第一パラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。",
     "the first parameter of timertrap is off, *label, stop or resume"},

    // sound
    {"mpegplay2の第一引数は数字変数です。", "the first argument of mpegplay2 must be a numeric variable"},
    {"movie命令への指定が間違っています。", "wrong word given to movie"},
    {"movie命令に与えるパラメータが間違っています。", "wrong parameters given to movie"},
    {"swf命令には対応していません（Flashプレーヤーがありません）。",
     "swf is not supported (there is no Flash player)"},
    {"AVIファイルへの書き込みに失敗しました。", "writing to the AVI file failed"},
    {"書き込み先AVIファイルを開けませんでした。", "the AVI file to record into could not be opened"},
    {"getcdvolの第一引数は数字変数です。", "the first argument of getcdvol must be a numeric variable"},
    {"CD-DA再生エラー", "CD track playing error"},
    {"効果音のチャンネル番号%sは０～１９７です。", "sound effect channel %s out of range (0 to 197)"},
    {"ボリュームは０～１００です。", "the volume is 0 to 100"},
    {"getbgmvolの第一引数は数字変数です。", "the first argument of getbgmvol must be a numeric variable"},
    {"getvoicevolの第一引数は数字変数です。", "the first argument of getvoicevol must be a numeric variable"},
    {"getsevolの第一引数は数字変数です。", "the first argument of getsevol must be a numeric variable"},
    {"Sound press plug-in設定が多すぎます。", "too many sound decoder plug-ins"},

    // saved games
    {"セーブデータが壊れています。", "the saved game is damaged"},
    {"＜セーブ＞", "<save>"},
    {"＜ロード＞", "<load>"},
    {"しおり", "bookmark"},
    {"ディレクトリ名が長すぎます。", "the folder name is too long"},
    {"savefileexistの第一引数は数字変数です。",
     "the first argument of savefileexist must be a numeric variable"},
    {"savedateの%s引数は数字変数です。", "argument %s of savetime must be a numeric variable"},
    {"savedate2の%s引数は数字変数です。", "argument %s of savetime2 must be a numeric variable"},

    // the in-window menus and the save/load dialog
    {"menusetwindowの文字サイズ指定が間違っています。", "bad character size for menusetwindow"},
    {"menusetwindowの文字間隔指定が間違っています。", "bad character spacing for menusetwindow"},
    {"menuselectvoiceのファイル名が長すぎます。", "a file name given to menuselectvoice is too long"},
    {"いいえ", "no"},
    {"はい　", "yes"},
    {"セーブメニュー", "save menu"},
    {"ロードメニュー", "load menu"},
    {"セーブ", "save"},
    {"ロード", "load"},
    {"ｷｬﾝｾﾙ", "cancel"},
    // right-click menu
    {"rmenu命令へのパラメータが間違っています。", "wrong parameters to rmenu"},
    {"rmenuの項目の文字列が長すぎます（255バイトまでです）。", "an rmenu entry's text is too long (255 bytes at most)"},
    {"rmenuの項目が多すぎます（32個までです）。", "too many rmenu entries (32 at most)"},
    {"systemcall命令へのパラメータが間違っています。", "wrong parameter to systemcall"},
    {"%sをロードします。よろしいですか？", "load %s?"},
    {"%sにセーブします。よろしいですか？", "save to %s?"},
    {"リセットします。よろしいですか？", "reset the game?"},
    {"終了します。よろしいですか？", "end the game?"},

    // plug-ins
    {"システムコールの文字列が不正です。", "unknown system call word"},
    {"DLL名が長すぎます", "the plug-in's name is too long"},
    {"レイヤ番号が不正です", "wrong layer number"},
    {"exec_dllへのDLL指定が不正です%s", "exec_dll names no usable plug-in%s"},
    {"そのレイヤにはメッセージ関数がありません。", "that layer's plug-in has no Message function"},

    // text and message window
    {"getlogの引数は文字変数です。", "the argument of getlog must be a string variable"},
    {"getlogtextの引数は文字変数です。", "the argument of getlogtext must be a string variable"},
    {"gettaglogの引数は文字変数です。", "the argument of gettaglog must be a string variable"},
    {"checkpageの第一引数は数字変数です。", "the first argument of checkpage must be a numeric variable"},
    {"「%s」は入力できない文字です。ほかの文字で入力してください。",
     "'%s' cannot be entered here; please use other characters"},
    {"数値入力", "number input"},
    {"決定", "OK"},
    {"数値を入力してください。", "please enter a number"},
    {"文字列を入力してください。", "please enter some text"},
    {"全て全角文字で入力してください。", "please enter full-width characters only"},
    {"yesnoboxの引数は数字変数です。", "the argument of yesnobox must be a numeric variable"},
    {"okcancelboxの引数は数字変数です。", "the argument of okcancelbox must be a numeric variable"},
    {"inputstrの第一引数は文字変数です。", "the first argument of inputstr must be a string variable"},
    {"inputの第一引数は文字変数です。", "the first argument of input must be a string variable"},
    {"inputnumの第一引数は数字変数です。", "the first argument of inputnum must be a numeric variable"},
    {"textfield命令の第一引数は文字列変数です", "the first argument of textfield must be a string variable"},
    {"selnumの第一引数は数字変数です。", "the first argument of selnum must be a numeric variable"},
    {"getcselnumの第一引数は数字変数です。", "the first argument of getcselnum must be a numeric variable"},
    {"getcselstrの第一引数は文字変数です。", "the first argument of getcselstr must be a string variable"},
    {"%sの選択肢番号%sは範囲外です（選択肢は%s個）。",
     "%s: choice number %s out of range (there are %s choices)"},
    {"nextcsel命令の第一パラメータは数字変数です。",
     "the first parameter of nextcsel must be a numeric variable"},
    {"nextcselはサブルーチンの中でしか使えません。", "nextcsel can only be used inside a subroutine"},
    {"ファイルに書き込めません。%s", "cannot write the file: %s"},
    {"ファイル名が長すぎます。", "file name too long"},
    {"フォント名が長すぎます。", "font name too long"},
    {"font2bmpの文字サイズ指定が間違っています。", "bad character size for font2bmp"},
    {"ウィンドウ画像名が長すぎます。", "message window picture name too long"},
    {"setwindowの文字サイズ指定が間違っています。", "bad character size for setwindow"},
    {"setwindowの縦横文字数指定が間違っています。", "bad number of columns or lines for setwindow"},
    {"setwindowの文字間隔指定が間違っています。", "bad character spacing for setwindow"},
    {"setwindowの位置指定が間違っています。", "bad position for setwindow"},
    {"locateの位置指定が間違っています。", "bad position for locate"},
    {"ルビの文字サイズ指定が間違っています。", "bad ruby character size"},
    {"spfontの文字間隔指定が間違っています。", "bad character spacing for spfont"},
    {"shadedistanceの指定が間違っています。", "bad shadow distance for shadedistance"},
    {"spfontの引数は、文字列もしくはclearです。", "the argument of spfont is a string or clear"},
    {"kinsoku命令にはonかoffを指定してください。", "kinsoku takes on or off"},
    {"ルビフォント名が長すぎます。", "ruby font name too long"},
    {"setcolorの番号は0-255です", "the number of setcolor is 0 to 255"},
    {"gettextの引数は文字変数です。", "the argument of gettext must be a string variable"},
    {"getcurposの第１，２引数は数字変数です。", "the two arguments of getcurpos must be numeric variables"},
    {"getcurpos2の第１，２引数は数字変数です。", "the two arguments of getcurpos2 must be numeric variables"},
    {"getnextlineの第１，２引数は数字変数です。",
     "the two arguments of getnextline must be numeric variables"},
    {"ispageの引数は数字変数です。", "the argument of ispage must be a numeric variable"},
    {"文字が枠をはみ出してしまいました。", "the text does not fit in the message window"},
    {"textmodeが非表示設定なのに文字を書こうとしました。", "text was drawn while textmode hides it"},
    {"文字がウィンドウからはみ出ました", "the text runs out of the window"},
    {"表示文中の{}の指定が間違っています。", "malformed {} in a text line"},
    {"表示文中の、/の次は改行文字でなければなりません。", "in a text line, / must end the line"},

    // window and menus
    {"isfullの引数は数字変数です。", "the argument of isfull must be a numeric variable"},
    {"resetmenuは一度だけしか使えません。", "resetmenu can be used only once"},
    {"resetmenuを使わないとメニューをカスタムできません。", "the menu can only be changed after resetmenu"},

    // the settings dialogs: captions, labels and buttons
    {"ＣＤドライブ選択", "CD drive"},
    {"ボリュームの設定", "volume settings"},
    {"ボイス", "voices"},
    {"効果音", "sound effects"},
    {"ＢＧＭ", "music"},
    {"文字表示設定", "text display settings"},
    {"表示速度", "display speed"},
    {"オートモード速度設定", "automatic mode speed settings"},
    {"オートモード速度", "automatic mode speed"},
    {"速い", "fast"},
    {"遅い", "slow"},
};

// `gloss_of` does not read this list: a lookup of "終了", say, still goes through `glosses`, matches
// no row and comes back empty. Some entries are fragments that end up inside a longer message and
// are captured there by a %s, so they show up unchanged in the English. "第ニ" (katakana) and "第二"
// (kanji) look alike but are different byte sequences, which is why both are listed.
const char* const without_gloss[] = {
    // the ordinals getjoypad and savetime put into their messages
    "第一",
    "第ニ",
    "第三",
    "第四",
    "第五",
    "第六",
    "第七",
    "第八",
    "第九",
    "第十",
    "第二",
    // the save menus' slot lines: an empty slot's dashes, the units of the save time
    "－－－－－－－－－－－－",
    "月",
    "日",
    "時",
    "分",
    // full-width digits, signs and spaces the text pipeline inserts
    "０",
    "１",
    "２",
    "３",
    "４",
    "５",
    "６",
    "７",
    "８",
    "９",
    "－",
    "０１２３４５６７８９",
    "\u3000",
    // line-break rules
    "、。，．・？！゛゜ヽヾゝゞ々ー）］｝」』",
    "（［｛「『",
    // font faces the scripts name
    "ＭＳ ゴシック",
    "ＭＳゴシック",
    "ＭＳ Ｐゴシック",
    "ＭＳ 明朝",
    "ＭＳ明朝",
    "ＭＳ Ｐ明朝",
    // debug window lines and the grptest file
    "命令:",
    "数字変数%",
    "文字列変数$",
    "配列変数?",
    "エイリアス",
    "へアクセス：値",
    "へアクセス：値\"",
    "[]内の式の値",
    "解析結果",
    // menu bar labels
    "画面",
    "フルスクリーン",
    "ウィンドウ",
    "フォント",
    "デフォルト",
    "表示形式",
    "一ページごと",
    "文字速度",
    "低速",
    "普通",
    "高速",
    "ボリューム",
    "オン",
    "オフ",
    "選択肢まで進む",
    "オートモード",
    "演奏ドライブ選択",
    "CD-DA再生",
    "終了",
};

// Matches `text` against a pattern's pieces (split at %s); fills the inserted parts.
bool match(std::string_view text, const std::vector<std::string>& pieces, std::vector<std::string>& parts) {
    // The first piece is anchored to the start of the text. `substr` clamps its length, so a text
    // shorter than the piece simply compares unequal. `pieces` must hold at least one element,
    // since `front` on an empty vector is undefined; `split_pattern` ensures that. When a pattern
    // opens with %s the first piece is empty and any text passes this test.
    if (text.substr(0, pieces.front().size()) != pieces.front()) return false;
    // `at` is the byte offset just past everything matched so far. It never exceeds `text.size()`,
    // which keeps the later `find` and `substr` calls in range.
    size_t at = pieces.front().size();
    // `gloss_of` passes the same vector for row after row, so captures of an earlier row have to
    // go. The contents mean something only when the function returns true: a failed prefix test
    // leaves the old captures in place, and a failure inside the loop leaves a partial set.
    parts.clear();
    // Piece k is the fixed text that follows the k-th %s, so each round yields exactly one
    // capture. The pattern "%sの引数%sが範囲外です：%s" has four pieces, the first and last of them empty,
    // and gives three captures. A pattern without %s has one piece and skips the loop.
    for (size_t k = 1; k < pieces.size(); ++k) {
        const std::string& piece = pieces[k];
        size_t found;
        // The last piece is tied to the end of the text instead of being searched for. A search
        // would stop at its first occurrence, so an inserted part that happens to contain the
        // closing words would cut the match short and leave text over.
        if (k + 1 == pieces.size()) {
            // The length test has to come first. It keeps the closing piece from overlapping text
            // that is already matched, and it keeps `text.size() - piece.size()` from wrapping
            // below zero, which would make `substr` throw. With the pattern "a%sa" and the text
            // "a", `at` is 1 and 1 < 1 + 1, so the match fails instead of using the single letter
            // twice.
            if (text.size() < at + piece.size() || text.substr(text.size() - piece.size()) != piece)
                return false;
            // The test above makes this at least `at`, so the capture length cannot go negative.
            // For a pattern ending in %s the last piece is empty, `found` is the text's length,
            // and the capture takes everything that remains, possibly nothing.
            found = text.size() - piece.size();
        } else {
            // Middle pieces are taken at their earliest occurrence. That leaves the most room for
            // the pieces after them, so if the earliest position leads to no match, no later one
            // would, and no backtracking is needed. An empty middle piece would come from two
            // adjacent %s; the first then captures nothing and the following one gets the text.
            found = piece.empty() ? at : text.find(piece, at);
            // This test must precede the subtraction below, because `npos` used as an offset would
            // produce a huge capture length.
            if (found == std::string_view::npos) return false;
        }
        // The capture is the text between the previous piece and this one. It is copied into a
        // string of its own, so it does not depend on the lifetime of the memory behind `text`. An
        // empty capture counts as a match, and so a message whose inserted value is empty is still
        // recognised.
        parts.emplace_back(text.substr(at, found - at));
        at = found + piece.size();
    }
    // Without any %s only the prefix has been checked, so the whole text must be used up as well;
    // otherwise the row "セーブ" would claim every unknown message that begins with that word. With a
    // %s the loop has already tied the last piece to the end, and nothing can be left over.
    return pieces.size() > 1 || at == text.size();
}

// Cuts a pattern at each %s and returns the fixed text around the cuts, so n placeholders give n +
// 1 pieces. "%sをロードします。よろしいですか？" becomes an empty piece and "をロードします。よろしいですか？". There is no
// escape: a %s in a key is taken as a placeholder wherever it stands.
std::vector<std::string> split_pattern(std::string_view pattern) {
    // Starting with one empty piece gives `back` something to append to and `match` a first piece
    // to look at, even for an empty pattern or one that opens with %s.
    std::vector<std::string> pieces(1);
    std::string_view p = pattern;
    for (size_t i = 0; i < p.size(); ++i) {
        // `compare` clamps the count at the end of the string, so on the last byte it compares one
        // character with two and is unequal, with no read past the end. Working byte by byte is
        // fine in UTF-8, because the bytes of a multi-byte character are all 0x80 or higher and
        // cannot be mistaken for '%' or 's'.
        if (p.compare(i, 2, "%s") == 0) {
            pieces.emplace_back();
            ++i;
            continue;
        }
        // A '%' that no 's' follows is ordinary text, as in the row for the malformed `for`, whose
        // key contains "%変数番号".
        pieces.back() += p[i];
    }
    return pieces;
}

} // namespace

// The span takes its length from the array, so a new row needs no count changed elsewhere. Table
// and literals have static storage, which lets a caller keep the span or the pointers in it for as
// long as the program runs.
std::span<const MessageGloss> message_glosses() {
    return glosses;
}

// As with the gloss table, the view stays valid for the whole run and its length follows the
// array. The strings are handed out as the source has them, in the table's encoding and not in the
// CP932 that `gloss_of` takes.
std::span<const char* const> texts_without_gloss() {
    return without_gloss;
}

// Takes CP932 but returns UTF-8, so a caller must not treat the result as being in the encoding it
// passed in. An empty string means that there is no gloss, either because the text is plain ASCII
// or because no row matches. Every row is tried on each call and its pattern split afresh, so the
// cost grows with the table and nothing is cached between calls.
std::string gloss_of(std::string_view text_cp932) {
    bool japanese = false;
    // The cast matters: where `char` is signed, bytes from 0x80 up are negative and the comparison
    // would never hold. Double-byte characters in CP932 start with such a byte and half-width
    // katakana consist of one, so a single Japanese character is enough to set the flag.
    for (char c : text_cp932) japanese |= static_cast<unsigned char>(c) >= 0x80;
    if (!japanese) return {};
    // The conversion has to come before matching, since the table is compared as raw bytes. It
    // also makes byte searches reliable: in CP932 the second byte of a character can equal the
    // first byte of another, so a search could hit the middle of a character, while in UTF-8 first
    // and following bytes have separate ranges.
    const std::string text = cp932_to_utf8(text_cp932);
    // The entry with the most fixed text wins: "%sの第一引数…" must not hide "movの第一引数…".
    const MessageGloss* best = nullptr;
    // Counted in UTF-8 bytes, so a kana or kanji weighs three and an ASCII letter one.
    size_t best_fixed = 0;
    // `parts` is overwritten by each row that is tried, so the winner's captures need a vector of
    // their own.
    std::vector<std::string> parts, best_parts;
    for (const MessageGloss& g : glosses) {
        std::vector<std::string> pieces = split_pattern(g.japanese);
        // A row that fails may leave half-filled captures in `parts`; skipping it here keeps them
        // from being used.
        if (!match(text, pieces, parts)) continue;
        size_t fixed = 0;
        // Only the pieces count, not the captured text, so a row cannot win merely because its %s
        // swallowed a lot.
        for (const auto& p : pieces) fixed += p.size();
        // For csvファイル"a.csv"に書き込めません。 two rows match. "%sに書き込めません。" has 27 fixed bytes and would
        // leave the Japanese word for file inside the English; the CSV row has 16 + 28 = 44 and
        // wins, giving: cannot write the CSV file "a.csv". The strict comparison keeps the earlier
        // row on a tie, and the test of `best` admits a first match whatever its score.
        if (!best || fixed > best_fixed) {
            best = &g;
            best_fixed = fixed;
            best_parts = parts;
        }
    }
    // Returning here also protects the loop below, which dereferences `best`.
    if (!best) return {};
    std::string out;
    // Index of the next capture to insert. Captures are used strictly from left to right: an array
    // index message with the values 1, 9 and 12 becomes "array index out of the declared range
    // (dimension 1, largest 9, given 12)".
    size_t next = 0;
    for (const char* p = best->english; *p; ++p) {
        // Reading `p[1]` stays inside the string, because `p[0]` is known not to be the
        // terminator. The English side is scanned by hand and never passed to a printf function,
        // so a '%' inside captured text is copied as it is.
        if (p[0] == '%' && p[1] == 's') {
            // The bound covers an English text with more %s than its key has captures: the surplus
            // ones vanish from the output. Captures beyond the last %s are dropped likewise.
            // Inserted text is not translated, so an ordinal such as "第一" stays Japanese:
            // "argument 第一 of getjoypad must be a numeric variable".
            if (next < best_parts.size()) out += best_parts[next++];
            ++p;
            continue;
        }
        out += *p;
    }
    return out;
}

// Reads the environment afresh on each call and does not touch the C library's current locale, so
// the answer does not depend on whether `setlocale` has run.
bool locale_is_japanese() {
    // The order is the POSIX precedence for message language: `LC_ALL` overrides `LC_MESSAGES`,
    // which overrides `LANG`. Changing it would give wrong answers where the variables disagree.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // The first variable that is set and not empty decides, even when its answer is no: with
        // LC_ALL=C and LANG=ja_JP.UTF-8 the result is false. An empty value counts as unset and
        // passes the question on. Only the first two letters are compared, in lower case, so "ja",
        // "ja_JP" and "ja_JP.UTF-8" all qualify.
        if (v && *v) return std::strncmp(v, "ja", 2) == 0;
    }
    // Reached only when all three variables are unset or empty, a case that counts as not
    // Japanese.
    return false;
}

} // namespace velmor
